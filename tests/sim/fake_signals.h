// Small input sources for the machine tests (the real ones live in
// sim/signals/): a settable voltage, a periodic pulse train, a settable
// digital level that reports its changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "sim/card.h"
#include "sim/signal.h"

namespace sim::testing {

class DcVolts : public AnalogSignal {
 public:
  explicit DcVolts(double v = 0.0) : v_(v) {}
  void set(double v) { v_ = v; }
  double Volts(Nanos /*t*/) override { return v_; }

 private:
  double v_;
};

// Volts = slope * t (seconds): a ramp tells which time a sample was taken at.
class RampVolts : public AnalogSignal {
 public:
  explicit RampVolts(double volts_per_second) : slope_(volts_per_second) {}
  double Volts(Nanos t) override { return slope_ * static_cast<double>(t) * 1e-9; }

 private:
  double slope_;
};

// Rising edges at first, first + period, ... (count `limit` of them, or
// without end when limit is 0).
class PeriodicPulses : public PulseSignal {
 public:
  PeriodicPulses(Nanos first, Nanos period, std::uint64_t limit = 0)
      : first_(first), period_(period), limit_(limit) {}
  std::uint64_t RisingEdges(Nanos from, Nanos to) override { return Upto(to) - Upto(from); }
  std::optional<Nanos> NextRisingEdge(Nanos after) override {
    std::uint64_t k = Upto(after);
    if (limit_ != 0 && k >= limit_) return std::nullopt;
    return first_ + k * period_;
  }

 private:
  // Edges at or before t.
  std::uint64_t Upto(Nanos t) const {
    if (t < first_) return 0;
    std::uint64_t k = (t - first_) / period_ + 1;
    return limit_ != 0 && k > limit_ ? limit_ : k;
  }
  Nanos first_, period_;
  std::uint64_t limit_;
};

// A digital level that changes at set times (a step table).
class SteppedLevels : public DigitalSignal, public DigitalEdges {
 public:
  explicit SteppedLevels(std::uint8_t initial = 0) { steps_[0] = initial; }
  void At(Nanos t, std::uint8_t level) { steps_[t] = level; }
  std::uint8_t Level(Nanos t) override { return std::prev(steps_.upper_bound(t))->second; }
  std::optional<Nanos> NextChange(Nanos after) override {
    auto it = steps_.upper_bound(after);
    if (it == steps_.end()) return std::nullopt;
    return it->first;
  }

 private:
  std::map<Nanos, std::uint8_t> steps_;
};

}  // namespace sim::testing
