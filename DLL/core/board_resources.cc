/*
 * Keeps a constant table with one row per card and answers questions from it by board ID.
 * Interrupt and DMA choices are bit masks, and each row embeds the layout that tells which values
 * the card's device key holds and in what order. BoardModelText and DefaultBoardSettings both go
 * through FindBoardResources, while AllBoardResources exposes the table for walking. Nothing in
 * the table changes at run time, so the lookups need no set-up and no order of calls.
 */
#include "core/board_resources.h"

#include <iterator>

namespace qel {
namespace {

// Bit n stands for level n: Irq(5) is 0x20.
constexpr std::uint32_t Irq(int level) { return 1u << level; }
// Occupies the bit Irq(0) would give, so a mask cannot offer IRQ 0 as a level of its own.
constexpr std::uint32_t kNoInterrupt = 1u;  // "Disabled", stored as 0
// Bits 2 to 7, 0xFC. Bit 0 is absent, so running without an interrupt is offered only where a row
// adds kNoInterrupt, which makes it 0xFD.
constexpr std::uint32_t kIrq2To7 = Irq(2) | Irq(3) | Irq(4) | Irq(5) | Irq(6) | Irq(7);
constexpr std::uint32_t kDma1Or3 = (1u << 1) | (1u << 3);
// The TRB-630's interrupt jumper.
constexpr std::uint32_t kTrb630Irqs =
    Irq(5) | Irq(9) | Irq(10) | Irq(11) | Irq(12) | Irq(15) | kNoInterrupt;

using enum StoredValue;

// The stored layouts of the cards (analog input cards fail a read with 1 at
// a missing value, the others with 2).
constexpr StoredLayout kAnalogInputStore = {
    {kAllowConflicts, kBaseAddress, kChanConfig, kDma, kInterrupt, kIoPortCount, kDeviceName,
     kDriverName, kKernelKey, kNumExpChan, kCjcChannel, kTimerClock, kExpansionEntries},
    {kInterrupt, kDma, kTimerClock, kCjcChannel, kChanConfig, kExpansionEntries},
    0,
    false,
    1};
// The eight values fill write[8] completely, so no kEnd closes that list and a walk over it must
// stop at the array bound as well. The read list takes fifteen of its sixteen places; the one left
// over is zero, which is kEnd.
constexpr StoredLayout kTrb623Store = {
    {kAllowConflicts, kBaseAddress, kChanConfig, kDma, kInterrupt, kIoPortCount, kAoSettings,
     kDeviceName, kDriverName, kKernelKey, kNumExpChan, kCjcChannel, kTimerClock, kOutputRangeText,
     kExpansionEntries},
    {kInterrupt, kDma, kTimerClock, kCjcChannel, kChanConfig, kAoSettings, kOutputRangeText,
     kExpansionEntries},
    0,
    true,
    1};
// Names neither an interrupt nor a DMA value, in step with the zero masks in the TRB-610 row.
constexpr StoredLayout kTrb610Store = {{kAllowConflicts, kBaseAddress, kAoSettings, kSyncAO,
                                        kIoPortCount, kDeviceName, kDriverName, kKernelKey},
                                       {kSyncAO, kAoSettings},
                                       0,
                                       false,
                                       2};
constexpr StoredLayout kTrb630Store = {{kAllowConflicts, kBaseAddress, kDigPortCfg, kInterrupt,
                                        kIoPortCount, kDeviceName, kDriverName, kKernelKey},
                                       {kInterrupt, kDigPortCfg},
                                       6,
                                       false,
                                       2};
// Stores two interrupt levels, matching the second mask in the TRB-640 row, and 12 bytes of
// direction codes against the TRB-630's 6.
constexpr StoredLayout kTrb640Store = {
    {kAllowConflicts, kBaseAddress, kDigPortCfg, kInterrupt, kInterrupt1, kIoPortCount, kDeviceName,
     kDriverName, kKernelKey},
    {kInterrupt, kInterrupt1, kDigPortCfg},
    12,
    false,
    2};
constexpr StoredLayout kDigitalStore = {
    {kAllowConflicts, kBaseAddress, kInterrupt, kIoPortCount, kDeviceName, kDriverName, kKernelKey},
    {kInterrupt},
    0,
    false,
    2};

// The analog input cards take IRQ 2-7 and DMA channel 1 or 3, as their
// acquisitions need; the digital cards may run without an interrupt.
// clang-format off
constexpr BoardResources kRows[] = {
  // board, model, kind, span, bases first..last by step, interrupts, interrupts1, DMA,
  // dialog defaults: allow conflicts, interrupt, interrupt1, I/O port count; stored layout
  {kBoardTrb620, "TRB-620", "analog input card",                      16, 0x000, 0x3F0, 0x10,
   kIrq2To7, 0, kDma1Or3, 0, 5, 0, 16, kAnalogInputStore},
  {kBoardTrb621, "TRB-621", "analog input card",                      16, 0x000, 0x3F0, 0x10,
   kIrq2To7, 0, kDma1Or3, 0, 5, 0, 16, kAnalogInputStore},
  {kBoardTrb622, "TRB-622", "analog input card, high gain",           16, 0x000, 0x3F0, 0x10,
   kIrq2To7, 0, kDma1Or3, 0, 5, 0, 16, kAnalogInputStore},
  {kBoardTrb623, "TRB-623", "analog input card with analog output",   32, 0x000, 0x3F0, 0x10,
   kIrq2To7, 0, kDma1Or3, 0, 5, 0, 22, kTrb623Store},
  {kBoardTrb610, "TRB-610", "two-channel analog output card",          8, 0x200, 0x3F8, 0x08,
   0, 0, 0, 0, 0, 0, 8, kTrb610Store},
  {kBoardTrb630, "TRB-630", "digital I/O and counter card",           16, 0x200, 0x3F8, 0x08,
   kTrb630Irqs, 0, 0, 1, 5, 0, 8, kTrb630Store},
  {kBoardTrb640, "TRB-640", "48-line digital I/O card",               16, 0x000, 0x3F0, 0x10,
   kIrq2To7 | kNoInterrupt, kIrq2To7 | kNoInterrupt, 0, 1, 5, 7, 16, kTrb640Store},
  {kBoardTrb650, "TRB-650", "digital I/O card",                        4, 0x000, 0x3FC, 0x04,
   kIrq2To7 | kNoInterrupt, 0, 0, 1, 5, 0, 4, kDigitalStore},
  {kBoardTrb660, "TRB-660", "digital I/O card",                        4, 0x200, 0x3FC, 0x04,
   kIrq2To7 | kNoInterrupt, 0, 0, 1, 5, 0, 4, kDigitalStore},
};
// clang-format on

}  // namespace

const BoardResources* FindBoardResources(std::uint32_t board_id) {
  for (const BoardResources& row : kRows) {
    if (row.board_id == board_id) return &row;
  }
  return nullptr;
}

// Hands out the table itself, not a copy. count is written unconditionally and must not be null.
const BoardResources* AllBoardResources(std::uint32_t* count) {
  *count = static_cast<std::uint32_t>(std::size(kRows));
  return kRows;
}

const char* BoardModelText(std::uint32_t board_id) {
  const BoardResources* row = FindBoardResources(board_id);
  return row != nullptr ? row->model : "card";
}

// For an unknown board it returns before the first write, so *s keeps its content; otherwise the
// whole block is replaced.
bool DefaultBoardSettings(std::uint32_t board_id, DeviceSettings* s) {
  const BoardResources* row = FindBoardResources(board_id);
  if (row == nullptr) return false;
  *s = DeviceSettings{};
  s->board_id = board_id;
  s->allow_conflicts = row->default_allow_conflicts;
  // One address serves all cards because 0x300 lies on each row's grid: for the TRB-610, 0x200
  // plus 32 steps of 8. A row with another first base or step must still reach it.
  s->base_address = 0x300;
  s->interrupt = row->default_interrupt;
  s->interrupt1 = row->default_interrupt1;
  // Not the same figure as port_span: the TRB-623 spans 32 ports but starts with 22 here, the
  // TRB-630 spans 16 and starts with 8.
  s->io_port_count = row->default_io_port_count;
  if (IsAnalogInputBoard(board_id)) {
    s->TimerClock = 1;
    s->dma = 3;
    // The zero left by DeviceSettings{} would be a valid channel number; this value is none of the
    // card's 16 channels.
    s->CJCChannel = 0xFFFFFFFFu;
  }
  // Outputs start on 0-5 V with the internal reference.
  if (board_id == kBoardTrb610 || board_id == kBoardTrb623) {
    // Must match the analog output counts in the board catalogue. For the TRB-623 only ao[0] is
    // filled, and the second block keeps its initial value.
    const int outputs = board_id == kBoardTrb610 ? 2 : 1;
    for (int ch = 0; ch < outputs; ++ch) {
      s->ao[ch] = AoChannelSettings{0, 0, 5.0f, 0.0f, 0.0f, 0.0f};
    }
  }
  return true;
}

}  // namespace qel
