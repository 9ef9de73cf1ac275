// TRB-623 (board ID 177): see trb623.h.
#include "sim/cards/trb623.h"

#include <cstdio>

#include "sim/cards/cards.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Input range per gain code.
constexpr AdRange kTrb623Ranges[] = {
    {-5.0, 5.0}, {-2.5, 2.5}, {-1.25, 1.25}, {-0.625, 0.625}, {0.0, 10.0},
    {0.0, 5.0},  {0.0, 2.5},  {0.0, 1.25},   {-10.0, 10.0},
};

// Adds a sample FIFO and a D/A output to the common analog input card by handling a few offsets
// itself and passing the others to the base class. A finished conversion arrives in
// OnConversionDone and goes either to the base class or into the FIFO, from which In hands it out
// a byte at a time. CheckHalfFull raises the FIFO's interrupt at most once per arming.
constexpr AnalogInputModel kTrb623 = {
    177, "TRB-623", 32, 8 * kMicrosecond, kTrb623Ranges, std::size(kTrb623Ranges),
};

}  // namespace

Trb623Card::Trb623Card(Machine& machine, const CardJumpers& jumpers)
    : AnalogInputCard(kTrb623, machine, jumpers) {}

std::uint8_t Trb623Card::In(std::uint16_t offset) {
  switch (offset) {
    case kTrb623FifoStatusOffset:
      // The flags combine: a FIFO filled to 1024 results with none lost reads 0x06, half full and
      // full together.
      return static_cast<std::uint8_t>(
          (fifo_.empty() ? kTrb623FifoEmpty : 0) | (fifo_.half_full() ? kTrb623FifoHalfFull : 0) |
          (fifo_.full() ? kTrb623FifoFull : 0) | (fifo_.overflow() ? kTrb623FifoOverflow : 0));
    case kTrb623FifoLowOffset:
      // The low byte must be read first, since reading the high byte removes the result.
      return fifo_.ReadLow();
    case kTrb623FifoHighOffset:
      return fifo_.ReadHigh();
    default:
      return AnalogInputCard::In(offset);
  }
}

void Trb623Card::Out(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case kTrb623DacLowOffset:
      dac_low_ = value;
      return;
    case kTrb623DacHighOffset:
      // Low 0x50 and then high 0xA3 give the code 0xA35.
      dac_.Load(static_cast<std::uint16_t>((value << 4) | (dac_low_ >> 4)));
      dac_.Update();
      return;
    case kTrb623FifoControlOffset:
      fifo_enabled_ = (value & kTrb623FifoEnable) != 0;
      fifo_.Clear();
      half_full_armed_ = true;
      return;
    case kTrb623FifoStatusOffset:
      half_full_armed_ = true;
      CheckHalfFull();
      return;
    case kTrb623FifoClearIntOffset:
      ClearInterrupt();
      return;
    default:
      AnalogInputCard::Out(offset, value);
      return;
  }
}

void Trb623Card::OnConversionDone() {
  if (!fifo_enabled_) {
    AnalogInputCard::OnConversionDone();
    return;
  }
  // Push must stay on the left of the &&. With the operands swapped, no result would be stored
  // once the overflow had been logged.
  if (!fifo_.Push(TakeResultWord()) && !logged_overflow_) {
    std::fprintf(stderr, "sim: TRB-623 at 0x%x: FIFO full, results lost\n",
                 static_cast<unsigned>(jumpers().base));
    logged_overflow_ = true;
  }
  CheckHalfFull();
}

void Trb623Card::CheckHalfFull() {
  if (!fifo_enabled_ || !half_full_armed_ || !fifo_.half_full()) return;
  // This test comes before disarming, so a half-full FIFO with interrupts off stays armed and can
  // still raise its request at a later check.
  if ((control() & kAdControlIntEnable) == 0) return;
  half_full_armed_ = false;
  RequestInterrupt();
}

double Trb623Card::AnalogOutputVolts(int channel) const {
  if (channel != 0) return 0.0;
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  const AoJumpers& ao = jumpers().ao[0];
  // Just the sign of ao.low matters: low -1 with high 5 gives -5 to 5 V.
  double low = ao.low < 0.0 ? -ao.high : 0.0;
  return Dac12::Volts(dac_.code(), low, ao.high);
}

std::unique_ptr<Card> MakeTrb623(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb623Card>(machine, jumpers);
}

}  // namespace sim
