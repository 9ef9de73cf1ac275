// Levels on an 8-bit digital input port: a constant, or a value that changes
// at given times, optionally repeating with a period.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/card.h"
#include "sim/signal.h"

namespace sim {

struct DigitalChange {
  Nanos at;            // time of the change (within the period when repeating)
  std::uint8_t value;  // the port's level from then on
};

// Also a DigitalEdges source, so a digital card can raise its input interrupt
// exactly when the pattern changes.
class DigitalPattern : public DigitalSignal, public DigitalEdges {
 public:
  // A constant level.
  explicit DigitalPattern(std::uint8_t value) : initial_(value) {}
  // `initial` until the first change; the changes are sorted by time here.
  // With `repeat_period` non-zero the whole pattern (initial value at the
  // start of each period, then the changes) repeats, starting at time 0;
  // changes at or after the period are never reached.
  DigitalPattern(std::uint8_t initial, std::vector<DigitalChange> changes, Nanos repeat_period = 0);

  std::uint8_t Level(Nanos t) override;
  // The first time after `after` at which the level differs from the level
  // just before it; none when it never changes again.
  std::optional<Nanos> NextChange(Nanos after) override;

 private:
  std::uint8_t initial_;
  std::vector<DigitalChange> changes_;
  Nanos repeat_period_ = 0;
};

}  // namespace sim
