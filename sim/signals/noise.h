// Seeded Gaussian noise. The value at a time is a hash of the seed and that
// time, so a noisy input reads the same at the same virtual time in every run
// and in any order of reads; different seeds give unrelated sequences.
#pragma once

#include <cstdint>

#include "sim/signal.h"

namespace sim {

// A well-mixed 64-bit hash (the splitmix64 finaliser).
std::uint64_t MixBits(std::uint64_t x);

class NoiseSignal : public AnalogSignal {
 public:
  // `rms_volts` is the standard deviation, `offset` the mean.
  NoiseSignal(double rms_volts, std::uint64_t seed, double offset = 0.0)
      : rms_volts_(rms_volts), seed_(seed), offset_(offset) {}
  double Volts(Nanos t) override;

  // A standard normal value (mean 0, deviation 1) for `seed` at `t`.
  static double StandardNormal(std::uint64_t seed, Nanos t);

 private:
  double rms_volts_;
  std::uint64_t seed_;
  double offset_;
};

}  // namespace sim
