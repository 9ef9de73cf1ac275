#include "sim/signals/noise.h"

#include <cmath>
#include <numbers>

namespace sim {

std::uint64_t MixBits(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

namespace {

// A uniform value in (0, 1]: 53 random bits, never 0 (log(0) is avoided).
double UnitInterval(std::uint64_t bits) {
  return (static_cast<double>(bits >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

}  // namespace

double NoiseSignal::StandardNormal(std::uint64_t seed, Nanos t) {
  // Box-Muller over two independent hashes of (seed, t).
  const std::uint64_t h = MixBits(MixBits(seed) ^ t);
  const double u1 = UnitInterval(h);
  const double u2 = UnitInterval(MixBits(h));
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double NoiseSignal::Volts(Nanos t) { return offset_ + rms_volts_ * StandardNormal(seed_, t); }

}  // namespace sim
