// Pulse output: a counter in mode 3 divides the card's pulse clock and drives
// a square wave of the requested period on its output pin. The clock is
// 10 MHz on the TRB-630 (0.1 µs to 6.5535 ms) and 100 kHz on the TRB-623
// (10 µs to 655.35 ms).

#include <cmath>

#include "core/device_record.h"
#include "counter/counter_chip.h"
#include "counter/counter_registers.h"
#include "qeltrbs.h"

namespace qel {
namespace {

constexpr double kMaxCount = 65535.0;

}  // namespace
}  // namespace qel

extern "C" QEL_API std::uint32_t CounterPulseStart(DeviceHandle handle, std::uint16_t counter,
                                                   float period, std::uint32_t /*reserved*/,
                                                   std::uint16_t /*gate_mode*/) {
  using namespace qel;
  DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  CounterChip chip(r, counter);
  const double clock_hz = chip.is_trb623() ? kTrb623PulseClockHz : kTrb630PulseClockHz;
  const double ticks = static_cast<double>(period) * clock_hz;
  // A negative or not-a-number period has no count; refuse it like one that
  // is too long instead of handing the chip an arbitrary value.
  if (!(ticks >= 0.0) || ticks > kMaxCount) return DeviceError(r, ErrInvalidRange);
  // The nearest whole count, a half going up. A count of 0 is the chip's
  // 65536, its longest period.
  const auto count = static_cast<std::uint16_t>(std::floor(ticks + 0.5));
  if (chip.is_trb623()) chip.SelectClock(kTrb623ClockPulse);
  chip.WriteControl(CounterModeSquareWave(counter));
  chip.WriteCount(count);
  return 0;
}
