#include "sim/signals/digital_pattern.h"

#include <algorithm>
#include <limits>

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

std::optional<Nanos> DigitalPattern::NextChange(Nanos after) {
  // The times at which a level is set, after `after`, in order: the changes
  // themselves, and with a period also the start of each period (back to
  // the initial value). A level change recurs at least once per period, so
  // the current and the next period hold the next one if there is any.
  auto changes_level = [this](Nanos t) { return t > 0 && Level(t) != Level(t - 1); };
  if (repeat_period_ == 0) {
    for (const DigitalChange& change : changes_) {
      if (change.at > after && changes_level(change.at)) return change.at;
    }
    return std::nullopt;
  }
  const Nanos period_start = after - after % repeat_period_;
  for (Nanos k = 0; k < 2; ++k) {
    if (period_start > std::numeric_limits<Nanos>::max() - (k + 1) * repeat_period_) break;
    const Nanos base = period_start + k * repeat_period_;
    if (base > after && changes_level(base)) return base;
    for (const DigitalChange& change : changes_) {
      if (change.at >= repeat_period_) break;
      const Nanos t = base + change.at;
      if (t > after && changes_level(t)) return t;
    }
  }
  return std::nullopt;
}

}  // namespace sim
