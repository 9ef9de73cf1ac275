#include "sim/signals/waveforms.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

// The time is split into whole seconds and the rest so that f * t keeps its
// fractional part even after hours of machine time: `second_cycles` is the
// fraction of a cycle the whole seconds leave (fmod(seconds * f, 1)),
// `phase_cycles` the phase in cycles.
double FractionOfCycle(double second_cycles, Nanos rest_ns, double frequency_hz,
                       double phase_cycles) {
  const double rest_s = static_cast<double>(rest_ns) * 1e-9;
  double cycles = second_cycles + rest_s * frequency_hz + phase_cycles;
  cycles -= std::floor(cycles);
  // floor() of a value just below an integer can leave exactly 1.0.
  return cycles >= 1.0 ? 0.0 : cycles;
}

double SecondCycles(Nanos seconds, double frequency_hz) {
  return std::fmod(static_cast<double>(seconds) * frequency_hz, 1.0);
}

}  // namespace

double CycleFraction(Nanos t, double frequency_hz, double phase_deg) {
  return FractionOfCycle(SecondCycles(t / kSecond, frequency_hz), t % kSecond, frequency_hz,
                         phase_deg / 360.0);
}

CycleTracker::CycleTracker(double frequency_hz, double phase_deg)
    : frequency_hz_(frequency_hz),
      phase_cycles_(phase_deg / 360.0),
      second_cycles_(SecondCycles(0, frequency_hz)) {}

double CycleTracker::Fraction(Nanos t) {
  if (t < second_start_ || t - second_start_ >= kSecond) {
    const Nanos second = t / kSecond;
    second_cycles_ = SecondCycles(second, frequency_hz_);
    second_start_ = second * kSecond;
  }
  return FractionOfCycle(second_cycles_, t - second_start_, frequency_hz_, phase_cycles_);
}

double SineSignal::Volts(Nanos t) {
  const double fraction = cycle_.Fraction(t);
  return offset_ + amplitude_ * std::sin(2.0 * std::numbers::pi * fraction);
}

double SquareSignal::Volts(Nanos t) {
  const double fraction = cycle_.Fraction(t);
  return fraction < duty_ ? offset_ + amplitude_ : offset_ - amplitude_;
}

double RampSignal::Volts(Nanos t) {
  const double fraction = cycle_.Fraction(t);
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
