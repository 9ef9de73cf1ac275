// A train of pulses for a counter's clock input: rising edges at a fixed
// frequency from a start time on, optionally only a finite number of them.
//
// Edge k (k = 0, 1, ...) rises at start + ceil(k * 1e12 / F) ns, where F is
// the frequency in millihertz. Integer arithmetic makes edge counts over any
// interval exact and consistent with NextRisingEdge: the edges in (a, b] and
// (b, c] always add up to those in (a, c], at any frequency.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/signal.h"

namespace sim {

class PulseTrain : public PulseSignal {
 public:
  // `frequency_hz` is rounded to the nearest millihertz; a frequency that
  // rounds to 0 gives no edges. `count` limits the number of edges (none:
  // endless).
  explicit PulseTrain(double frequency_hz, Nanos start = 0,
                      std::optional<std::uint64_t> count = std::nullopt);

  std::uint64_t RisingEdges(Nanos from, Nanos to) override;
  std::optional<Nanos> NextRisingEdge(Nanos after) override;

  // The time of edge k, if the train has one (and it fits the clock's range).
  std::optional<Nanos> EdgeTime(std::uint64_t k) const;
  // The number of edges at or before `t`.
  std::uint64_t EdgesUpTo(Nanos t) const;

  std::uint64_t frequency_mhz() const { return millihertz_; }

 private:
  std::uint64_t millihertz_;
  Nanos start_;
  std::optional<std::uint64_t> count_;
};

// floor(a * b / c) and ceil(a * b / c) with a 128-bit intermediate product,
// portable to 32-bit targets; results beyond 64 bits saturate to UINT64_MAX.
// `c` must not be 0.
std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c);

}  // namespace sim
