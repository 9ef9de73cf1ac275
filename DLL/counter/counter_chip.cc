/*
 * Reaches one 8254 counter through port offsets that depend on the board. CheckCounterCall comes
 * first and yields the record a CounterChip is built from. The constructor checks nothing again
 * and gives every board but the TRB-623 the TRB-630 offsets.
 */
#include "counter/counter_chip.h"

#include "core/board_resources.h"
#include "core/device_settings.h"
#include "core/port_access.h"
#include "core/refusal.h"
#include "counter/counter_registers.h"

namespace qel {

std::uint32_t CheckCounterCall(DeviceHandle handle, std::uint16_t counter, DeviceRecord** record) {
  DeviceRecord* r = RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  if (r->settings.board_id != kBoardTrb630 && r->settings.board_id != kBoardTrb623) {
    return Refuse(r, ErrNotSupported,
                  "the %s has no counters for these functions (the TRB-630 "
                  "and TRB-623 have)",
                  BoardModelText(r->settings.board_id));
  }
  if (counter >= kCounters) {
    return Refuse(r, ErrInvalidChannel, "counter %u: the %s has counters 0-%d", counter,
                  BoardModelText(r->settings.board_id), kCounters - 1);
  }
  *record = r;
  return 0;
}

// Members initialize in declaration order, so trb623_ must stay declared before the offsets chosen
// from it.
CounterChip::CounterChip(DeviceRecord* record, std::uint16_t counter)
    : record_(record),
      counter_(counter),
      trb623_(record->settings.board_id == kBoardTrb623),
      data_offset_(static_cast<std::uint16_t>(
          (trb623_ ? kTrb623CounterDataOffset : kTrb630CounterDataOffset) + counter)),
      control_offset_(trb623_ ? kTrb623CounterControlOffset : kTrb630CounterControlOffset) {}

void CounterChip::WriteControl(std::uint8_t word) { OutPortByte(record_, control_offset_, word); }

void CounterChip::WriteCount(std::uint16_t count) {
  OutPortByte(record_, data_offset_, static_cast<std::uint8_t>(count & 0xFF));
  OutPortByte(record_, data_offset_, static_cast<std::uint8_t>(count >> 8));
}

// The latch holds the count still between the two reads. Without it, a counter going from 0x0100
// to 0x00FF in between could read as 0x0000.
std::uint16_t CounterChip::ReadLatched() {
  WriteControl(CounterLatch(counter_));
  const std::uint16_t low = InPortByte(record_, data_offset_);
  const std::uint16_t high = InPortByte(record_, data_offset_);
  return static_cast<std::uint16_t>((high << 8) | low);
}

// Uses the TRB-623 offset whatever the board, so callers test is_trb623() first.
void CounterChip::SelectClock(std::uint8_t selection) {
  OutPortByte(record_, kTrb623CounterClockOffset, selection);
}

}  // namespace qel
