#include "acquisition/sample_conversion.h"

#include <cstddef>
#include <cstring>
#include <numeric>

#include "analog/ai_registers.h"
#include "analog/gain_tables.h"

namespace qel {
namespace {

// The loops take blocks of 16 samples as vectors (the compiler's generic
// vectors: SSE on x86-64, plain code where there is none); the rest of a
// window goes one by one.
constexpr std::uint32_t kBlock = 16;
typedef std::uint16_t WordBlock __attribute__((vector_size(kBlock * 2)));
typedef std::int32_t CountBlock __attribute__((vector_size(kBlock * 4)));
typedef float VoltBlock __attribute__((vector_size(kBlock * 4)));

// Expanded scan pattern: a whole number of scans and of blocks (lcm(S, 16)
// for S up to 32 is at most 32 x 16).
constexpr std::uint32_t kMaxPattern = 32 * kBlock;

inline float VoltsOf(std::uint16_t word, std::int32_t zero, float scale) {
  return static_cast<float>(static_cast<std::int32_t>(word >> 4) - zero) * scale;
}

inline void BlockVolts(const std::uint16_t* words, const CountBlock& zero, const VoltBlock& scale,
                       float* volts) {
  WordBlock raw;
  std::memcpy(&raw, words, sizeof raw);
  const CountBlock counts = (__builtin_convertvector(raw, CountBlock) >> 4) - zero;
  const VoltBlock v = __builtin_convertvector(counts, VoltBlock) * scale;
  std::memcpy(volts, &v, sizeof v);
}

// Every whole block of the window with the same scales; returns where the
// blocks end. Kept out of line: inlined into its callers, the loop ran a
// quarter slower.
__attribute__((noinline)) std::uint32_t BlocksToVolts(const std::uint16_t* words, std::uint32_t n,
                                                      const CountBlock& zero,
                                                      const VoltBlock& scale, float* volts) {
  const CountBlock z = zero;
  const VoltBlock f = scale;
  std::uint32_t i = 0;
  for (; i + kBlock <= n; i += kBlock) BlockVolts(words + i, z, f, volts + i);
  return i;
}

}  // namespace

PositionScale ScaleOfGain(const DeviceRecord* record, std::uint16_t gain) {
  float full_scale = 0;
  float zero = 0;
  AIGainRange(record, gain, &full_scale, &zero);
  const auto zero_count = static_cast<std::int32_t>(static_cast<std::uint16_t>(zero));
  const std::int32_t span = static_cast<std::int32_t>(kAdFullScaleCount) - zero_count;
  PositionScale s{zero_count, 0.0f};
  if (span != 0) {
    s.scale = static_cast<float>(static_cast<double>(full_scale) / static_cast<double>(span));
  }
  return s;
}

void WordsToReadings(const std::uint16_t* words, std::uint32_t n, std::uint16_t* readings) {
  std::uint32_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    WordBlock block;
    std::memcpy(&block, words + i, sizeof block);
    block = block >> 4;
    std::memcpy(readings + i, &block, sizeof block);
  }
  for (; i < n; ++i) readings[i] = static_cast<std::uint16_t>(words[i] >> 4);
}

void WordsToVolts(const std::uint16_t* words, std::uint32_t n, std::uint32_t first,
                  const PositionScale* scales, std::uint32_t positions, float* volts) {
  if (positions <= 1) {
    const std::int32_t zero = scales[0].zero;
    const float scale = scales[0].scale;
    const CountBlock zeros = zero - CountBlock{};
    const VoltBlock factor = scale - VoltBlock{};
    const std::uint32_t i = BlocksToVolts(words, n, zeros, factor, volts);
    for (std::uint32_t j = i; j < n; ++j) volts[j] = VoltsOf(words[j], zero, scale);
    return;
  }
  // A scan: the positions' scales laid out from `first`'s position for a
  // pattern that is a whole number of scans and of blocks, and the window
  // taken a pattern at a time (a block at a time, with the scales in
  // registers, for scans of 2, 4, 8 or 16 positions).
  const std::uint32_t pattern = std::lcm(positions, kBlock);
  CountBlock zeros[kMaxPattern / kBlock];
  VoltBlock factors[kMaxPattern / kBlock];
  for (std::uint32_t k = 0; k < pattern; ++k) {
    const PositionScale& s = scales[(first + k) % positions];
    zeros[k / kBlock][k % kBlock] = s.zero;
    factors[k / kBlock][k % kBlock] = s.scale;
  }
  std::uint32_t i = 0;
  if (pattern == kBlock) {
    i = BlocksToVolts(words, n, zeros[0], factors[0], volts);
  } else {
    for (; i + pattern <= n; i += pattern) {
      for (std::uint32_t b = 0; b < pattern / kBlock; ++b) {
        const std::size_t at = i + static_cast<std::size_t>(b) * kBlock;
        BlockVolts(words + at, zeros[b], factors[b], volts + at);
      }
    }
  }
  for (std::uint32_t k = 0; i < n; ++i, ++k) {
    volts[i] = VoltsOf(words[i], zeros[k / kBlock][k % kBlock], factors[k / kBlock][k % kBlock]);
  }
}

}  // namespace qel
