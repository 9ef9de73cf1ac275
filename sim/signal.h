// What the outside world feeds the cards: analog voltages on A/D inputs,
// pulse trains on counter inputs, levels on digital inputs. Card models ask
// their inputs at the time of a conversion, a read or a count; sources are
// pure functions of time (noise is seeded), so virtual time stays
// deterministic. Sources live in sim/signals/; these are the interfaces the
// card models use.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/clock.h"

namespace sim {

// The voltage at one A/D input (or any analog node) at time t.
class AnalogSignal {
 public:
  virtual ~AnalogSignal() = default;
  virtual double Volts(Nanos t) = 0;
};

// A train of pulses on a counter's clock input. Counters count rising edges.
class PulseSignal {
 public:
  virtual ~PulseSignal() = default;
  // Rising edges in the interval (from, to].
  virtual std::uint64_t RisingEdges(Nanos from, Nanos to) = 0;
  // The first rising edge strictly after `after`, if any.
  virtual std::optional<Nanos> NextRisingEdge(Nanos after) = 0;
};

// The levels of an 8-bit digital input port at time t.
class DigitalSignal {
 public:
  virtual ~DigitalSignal() = default;
  virtual std::uint8_t Level(Nanos t) = 0;
};

}  // namespace sim
