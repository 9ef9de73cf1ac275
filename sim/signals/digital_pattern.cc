#include "sim/signals/digital_pattern.h"

#include <algorithm>

namespace sim {

DigitalPattern::DigitalPattern(std::uint8_t initial, std::vector<DigitalChange> changes,
                               Nanos repeat_period)
    : initial_(initial), changes_(std::move(changes)), repeat_period_(repeat_period) {
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const DigitalChange& a, const DigitalChange& b) { return a.at < b.at; });
}

std::uint8_t DigitalPattern::Level(Nanos t) {
  const Nanos local = repeat_period_ != 0 ? t % repeat_period_ : t;
  // The last change at or before `local`.
  auto after = std::upper_bound(changes_.begin(), changes_.end(), local,
                                [](Nanos time, const DigitalChange& c) { return time < c.at; });
  if (after == changes_.begin()) return initial_;
  return std::prev(after)->value;
}

}  // namespace sim
