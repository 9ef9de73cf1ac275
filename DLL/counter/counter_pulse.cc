// Pulse output: a counter in mode 3 divides the card's pulse clock and drives
// a square wave of the requested period on its output pin. The clock is
// 10 MHz on the TRB-630 (0.2 µs to 6.5535 ms) and 100 kHz on the TRB-623
// (20 µs to 655.35 ms).

#include <cmath>

#include "core/board_resources.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "counter/counter_chip.h"
#include "counter/counter_registers.h"
#include "qeltrbs.h"

namespace qel {
namespace {

constexpr double kMaxCount = 65535.0;
// Mode 3 needs a count of at least 2 to toggle its output.
constexpr double kMinSquareWaveCount = 2.0;

}  // namespace
}  // namespace qel

extern "C" QEL_API std::uint32_t CounterPulseStart(DeviceHandle handle, std::uint16_t counter,
                                                   float period, std::uint32_t /*reserved*/,
                                                   std::uint16_t /*gate_mode*/) {
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  qel::CounterChip chip(r, counter);
  const double clock_hz = chip.is_trb623() ? qel::kTrb623PulseClockHz : qel::kTrb630PulseClockHz;
  const double ticks = static_cast<double>(period) * clock_hz;
  // A negative or not-a-number period has no count; refuse it like one that
  // is too long instead of handing the chip an arbitrary value. So is a
  // period shorter than the square wave's smallest count, 2: its count would
  // round to 0, which the chip takes as 65536, its longest period.
  if (!(ticks >= qel::kMinSquareWaveCount - 0.5) || ticks > qel::kMaxCount) {
    return Refuse(r, ErrInvalidRange, "period %g s: counter %u of the %s makes %g s to %g s",
                  static_cast<double>(period), counter, qel::BoardModelText(r->settings.board_id),
                  qel::kMinSquareWaveCount / clock_hz, qel::kMaxCount / clock_hz);
  }
  // The nearest whole count, a half going up.
  const auto count = static_cast<std::uint16_t>(std::floor(ticks + 0.5));
  if (chip.is_trb623()) chip.SelectClock(qel::kTrb623ClockPulse);
  chip.WriteControl(qel::CounterModeSquareWave(counter));
  chip.WriteCount(count);
  return 0;
}
