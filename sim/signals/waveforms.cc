#include "sim/signals/waveforms.h"

#include <cmath>
#include <numbers>

namespace sim {

double CycleFraction(Nanos t, double frequency_hz, double phase_deg) {
  // Split the time into whole seconds and the rest so that f * t keeps its
  // fractional part even after hours of machine time.
  const double whole_s = static_cast<double>(t / kSecond);
  const double rest_s = static_cast<double>(t % kSecond) * 1e-9;
  double cycles =
      std::fmod(whole_s * frequency_hz, 1.0) + rest_s * frequency_hz + phase_deg / 360.0;
  cycles -= std::floor(cycles);
  // floor() of a value just below an integer can leave exactly 1.0.
  return cycles >= 1.0 ? 0.0 : cycles;
}

double SineSignal::Volts(Nanos t) {
  const double fraction = CycleFraction(t, frequency_hz_, phase_deg_);
  return offset_ + amplitude_ * std::sin(2.0 * std::numbers::pi * fraction);
}

double SquareSignal::Volts(Nanos t) {
  const double fraction = CycleFraction(t, frequency_hz_, phase_deg_);
  return fraction < duty_ ? offset_ + amplitude_ : offset_ - amplitude_;
}

double RampSignal::Volts(Nanos t) {
  const double fraction = CycleFraction(t, frequency_hz_, phase_deg_);
  return low_ + (high_ - low_) * fraction;
}

StaircaseSignal::StaircaseSignal(double low, double step, double rate_hz, std::uint32_t steps)
    : low_(low), step_(step), steps_(steps == 0 ? 1 : steps) {
  const double period = rate_hz > 0.0 ? std::round(1e9 / rate_hz) : 1.0;
  period_ = period >= 1.0 && period < 1e18 ? static_cast<Nanos>(period) : 1;
}

double StaircaseSignal::Volts(Nanos t) {
  return low_ + step_ * static_cast<double>((t / period_) % steps_);
}

}  // namespace sim
