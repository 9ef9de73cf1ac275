/*
 * Edge counts and edge times are two directions of one integer formula. Counting divides rounding
 * down, timing divides rounding up, and both go through a 128-bit product and a bitwise long
 * division. The interval and next-edge queries build on these two alone, so they agree with each
 * other. The largest 64-bit value marks an overflowed result and is tested for before anything is
 * added to it.
 */
#include "sim/signals/pulse_train.h"

#include <cmath>
#include <limits>

namespace sim {

namespace {

constexpr std::uint64_t kNanosPerSecondTimesMilli = 1'000'000'000'000ull;  // 1e9 ns * 1000 mHz/Hz
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct U128 {
  std::uint64_t hi;
  std::uint64_t lo;
};

U128 Multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t ll = a_lo * b_lo;
  const std::uint64_t lh = a_lo * b_hi;
  const std::uint64_t hl = a_hi * b_lo;
  const std::uint64_t hh = a_hi * b_hi;
  // Three terms below 2^32 cannot overflow 64 bits; the upper half of the sum is the carry into
  // hi.
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  U128 r;
  r.lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  r.hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return r;
}

// n / c with remainder; false when the quotient does not fit 64 bits.
bool Divide(U128 n, std::uint64_t c, std::uint64_t* quotient, std::uint64_t* remainder) {
  if (n.hi >= c) return false;
  std::uint64_t r = n.hi;
  std::uint64_t q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (r >> 63) != 0;
    r = (r << 1) | ((n.lo >> bit) & 1u);
    q <<= 1;
    // Doubling r can push a bit out when c exceeds 2^63. The true value is then above c, and the
    // wrapping subtraction still leaves the right remainder.
    if (carry || r >= c) {
      r -= c;
      q |= 1u;
    }
  }
  *quotient = q;
  *remainder = r;
  return true;
}

}  // namespace

std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t q, r;
  if (!Divide(Multiply(a, b), c, &q, &r)) return kMax;
  return q;
}

std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t q, r;
  if (!Divide(Multiply(a, b), c, &q, &r)) return kMax;
  if (r != 0) {
    if (q == kMax) return kMax;
    ++q;
  }
  return q;
}

PulseTrain::PulseTrain(double frequency_hz, Nanos start, std::optional<std::uint64_t> count)
    : millihertz_(0), start_(start), count_(count) {
  const double mhz = std::round(frequency_hz * 1000.0);
  // Non-finite, negative or absurdly high frequencies give no edges rather
  // than undefined conversions.
  if (std::isfinite(mhz) && mhz >= 1.0 && mhz < 1e18) {
    millihertz_ = static_cast<std::uint64_t>(mhz);
  }
}

std::uint64_t PulseTrain::EdgesUpTo(Nanos t) const {
  if (millihertz_ == 0 || t < start_) return 0;
  // Edge k is at or before t exactly when k * 1e12 / F <= t - start, since
  // t - start is a whole number of nanoseconds.
  std::uint64_t last_index = MulDivFloor(t - start_, millihertz_, kNanosPerSecondTimesMilli);
  // Edge 0 rises at the start itself, hence the plus one. At 1000 Hz and 2,500,000 ns after the
  // start the index is 2 and the count 3.
  std::uint64_t edges = last_index == kMax ? kMax : last_index + 1;
  if (count_ && edges > *count_) edges = *count_;
  return edges;
}

std::optional<Nanos> PulseTrain::EdgeTime(std::uint64_t k) const {
  if (millihertz_ == 0) return std::nullopt;
  if (count_ && k >= *count_) return std::nullopt;
  const std::uint64_t offset = MulDivCeil(k, kNanosPerSecondTimesMilli, millihertz_);
  // Comparing with the room left above start_ avoids a sum that wraps.
  if (offset == kMax || offset > kMax - start_) return std::nullopt;
  return start_ + offset;
}

std::uint64_t PulseTrain::RisingEdges(Nanos from, Nanos to) {
  if (to <= from) return 0;
  return EdgesUpTo(to) - EdgesUpTo(from);
}

std::optional<Nanos> PulseTrain::NextRisingEdge(Nanos after) {
  // Edges up to `after` have indices 0 to next - 1, so next is the first later one.
  const std::uint64_t next = EdgesUpTo(after);
  if (next == kMax) return std::nullopt;
  return EdgeTime(next);
}

}  // namespace sim
