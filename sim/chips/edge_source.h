// Clock inputs of counter chips: a train of rising edges that a counter
// counts. Counters ask for edge counts over intervals and for the time of
// the n-th edge, so nothing is simulated tick by tick.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/clock.h"
#include "sim/signal.h"

namespace sim {

class EdgeSource {
 public:
  virtual ~EdgeSource() = default;
  // Rising edges in (from, to]; 0 when to <= from.
  virtual std::uint64_t Edges(Nanos from, Nanos to) = 0;
  // The time of the n-th (n >= 1) rising edge strictly after `after`, if any.
  virtual std::optional<Nanos> NthEdgeAfter(Nanos after, std::uint64_t n) = 0;
  // The period when the edges fall at every multiple of one fixed period for
  // the source's whole life (a crystal); nothing for any other source.
  virtual std::optional<Nanos> FixedPeriod() const { return std::nullopt; }
};

// A crystal oscillator: rising edges at every multiple of the period (time 0
// included, so edges fall on whole periods of machine time).
class FixedClock : public EdgeSource {
 public:
  // `hz` is rounded to a whole period in nanoseconds (10 MHz: 100 ns).
  explicit FixedClock(double hz);
  Nanos period() const { return period_; }
  std::uint64_t Edges(Nanos from, Nanos to) override;
  std::optional<Nanos> NthEdgeAfter(Nanos after, std::uint64_t n) override;
  std::optional<Nanos> FixedPeriod() const override { return period_; }

 private:
  Nanos period_;
};

// An external pulse train (a sim::PulseSignal) as a counter clock. The n-th
// edge is found by a galloping then binary search over RisingEdges(), so a
// long count costs a few dozen calls, not one per pulse.
class PulseEdges : public EdgeSource {
 public:
  explicit PulseEdges(PulseSignal* signal = nullptr) : signal_(signal) {}
  void set_signal(PulseSignal* signal) { signal_ = signal; }
  PulseSignal* signal() const { return signal_; }
  std::uint64_t Edges(Nanos from, Nanos to) override;
  std::optional<Nanos> NthEdgeAfter(Nanos after, std::uint64_t n) override;

 private:
  PulseSignal* signal_;
};

}  // namespace sim
