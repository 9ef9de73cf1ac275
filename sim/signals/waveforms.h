// Periodic and constant voltage sources for A/D inputs: DC, sine, square and
// ramp. Each is a pure function of the machine's time, so a reading taken at
// the same virtual time always sees the same voltage.
#pragma once

#include <cstdint>

#include "sim/signal.h"

namespace sim {

// Seconds of machine time, for the waveform formulas.
inline double NanosToSeconds(Nanos t) { return static_cast<double>(t) * 1e-9; }

// The fraction (0 <= f < 1) of the current cycle at time t of a waveform with
// the given frequency and phase in degrees. Computed so that large times keep
// their precision: whole cycles are removed before the phase is added.
double CycleFraction(Nanos t, double frequency_hz, double phase_deg);

// CycleFraction of one waveform, the same values bit for bit, with the part
// that depends on the whole seconds alone kept from the previous reading:
// readings within one second (every sample of an acquisition but one per
// second) skip its fmod.
class CycleTracker {
 public:
  CycleTracker(double frequency_hz, double phase_deg);
  double Fraction(Nanos t);

 private:
  double frequency_hz_;
  double phase_cycles_;
  // The start of the second the last reading fell in (the first second
  // before any), and its fmod.
  Nanos second_start_ = 0;
  double second_cycles_;
};

// A constant voltage.
class DcSignal : public AnalogSignal {
 public:
  explicit DcSignal(double volts) : volts_(volts) {}
  double Volts(Nanos /*t*/) override { return volts_; }
  // Changes the level (callers hold the machine lock while the machine runs).
  void set_volts(double volts) { volts_ = volts; }

 private:
  double volts_;
};

// offset + amplitude * sin(2 pi f t + phase).
class SineSignal : public AnalogSignal {
 public:
  SineSignal(double amplitude, double frequency_hz, double offset = 0.0, double phase_deg = 0.0)
      : amplitude_(amplitude), offset_(offset), cycle_(frequency_hz, phase_deg) {}
  double Volts(Nanos t) override;

 private:
  double amplitude_;
  double offset_;
  CycleTracker cycle_;
};

// offset + amplitude during the first `duty` of each cycle, offset - amplitude
// for the rest. The cycle starts (phase 0) with the high part.
class SquareSignal : public AnalogSignal {
 public:
  SquareSignal(double amplitude, double frequency_hz, double offset = 0.0, double duty = 0.5,
               double phase_deg = 0.0)
      : amplitude_(amplitude), offset_(offset), duty_(duty), cycle_(frequency_hz, phase_deg) {}
  double Volts(Nanos t) override;

 private:
  double amplitude_;
  double offset_;
  double duty_;
  CycleTracker cycle_;
};

// A sawtooth: rises linearly from `low` at the start of each cycle towards
// `high`, then falls back to `low`.
class RampSignal : public AnalogSignal {
 public:
  RampSignal(double low, double high, double frequency_hz, double phase_deg = 0.0)
      : low_(low), high_(high), cycle_(frequency_hz, phase_deg) {}
  double Volts(Nanos t) override;

 private:
  double low_;
  double high_;
  CycleTracker cycle_;
};

// A staircase: `steps` levels low, low + step, ..., low + (steps - 1) x step,
// each held for one period of `rate_hz`, then again from low. The level
// number is counted in whole nanoseconds (the period rounded to one), so two
// readings one period apart always see consecutive levels whatever their
// phase: paced at that rate, every sample differs from its neighbours by one
// step (a counter in volts).
class StaircaseSignal : public AnalogSignal {
 public:
  StaircaseSignal(double low, double step, double rate_hz, std::uint32_t steps);
  double Volts(Nanos t) override;
  Nanos period() const { return period_; }

 private:
  double low_;
  double step_;
  Nanos period_;
  std::uint32_t steps_;
};

}  // namespace sim
