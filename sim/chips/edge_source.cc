// Counter clock inputs (see edge_source.h).
#include "sim/chips/edge_source.h"

#include <algorithm>
#include <cmath>

namespace sim {

FixedClock::FixedClock(double hz)
    : period_(std::max<Nanos>(1, static_cast<Nanos>(std::llround(1e9 / hz)))) {}

std::uint64_t FixedClock::Edges(Nanos from, Nanos to) {
  if (to <= from) return 0;
  return to / period_ - from / period_;
}

std::optional<Nanos> FixedClock::NthEdgeAfter(Nanos after, std::uint64_t n) {
  std::uint64_t index = after / period_ + n;
  if (index > UINT64_MAX / period_) return std::nullopt;
  return index * period_;
}

std::uint64_t PulseEdges::Edges(Nanos from, Nanos to) {
  if (signal_ == nullptr || to <= from) return 0;
  return signal_->RisingEdges(from, to);
}

std::optional<Nanos> PulseEdges::NthEdgeAfter(Nanos after, std::uint64_t n) {
  if (signal_ == nullptr || n == 0) return std::nullopt;
  std::optional<Nanos> first = signal_->NextRisingEdge(after);
  if (!first || n == 1) return first;
  // Find an upper bound hi with n edges in (after, hi], doubling the span.
  Nanos lo = after;
  Nanos hi = *first;
  Nanos span = hi - after;
  while (signal_->RisingEdges(after, hi) < n) {
    lo = hi;
    std::optional<Nanos> next = signal_->NextRisingEdge(hi);
    if (!next) return std::nullopt;
    span = span > UINT64_MAX / 4 ? UINT64_MAX / 2 : span * 2;
    Nanos stretched = hi > UINT64_MAX - span ? UINT64_MAX : hi + span;
    hi = std::max(*next, stretched);
    if (hi == UINT64_MAX && signal_->RisingEdges(after, hi) < n) return std::nullopt;
  }
  // The smallest time with n edges in (after, t] is the n-th edge.
  while (hi - lo > 1) {
    Nanos mid = lo + (hi - lo) / 2;
    if (signal_->RisingEdges(after, mid) >= n) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace sim
