// The transfer's conversion against AIScale, the library's definition of a
// reading in volts: the same float, or one unit in its last place away, for
// every reading of every gain code of every analog input card; and each
// sample of a scan at its own position's gain wherever the window starts and
// however long it is.
#include "acquisition/sample_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "analog/ai_registers.h"
#include "analog/gain_tables.h"
#include "qeltrbs.h"

namespace trbtest {
namespace {

// What FAITransfer gave before it precomputed its scales: the gain table and
// AIScale for every sample.
float Reference(const qel::DeviceRecord& record, std::uint16_t gain, std::uint16_t word) {
  float full_scale = 0;
  float zero = 0;
  qel::AIGainRange(&record, gain, &full_scale, &zero);
  float volts = 0;
  AIScale(static_cast<std::uint16_t>(word >> 4), full_scale, qel::kAdFullScaleCount,
          static_cast<std::uint16_t>(zero), &volts);
  return volts;
}

std::int64_t Bits(float f) {
  std::int32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Units in the last place between two floats of the same sign (or zeros).
std::int64_t Ulps(float a, float b) {
  if (a == b) return 0;
  if ((a < 0) != (b < 0)) return 1 << 30;
  const std::int64_t d = Bits(a) - Bits(b);
  return d < 0 ? -d : d;
}

TEST(SampleConversionTest, EveryReadingOfEveryGainIsAIScalesFloat) {
  // Every word: each reading with each pattern of the four low bits.
  std::vector<std::uint16_t> words(65536);
  for (std::uint32_t w = 0; w < words.size(); ++w) words[w] = static_cast<std::uint16_t>(w);
  std::vector<float> volts(words.size());
  std::uint64_t compared = 0;
  std::uint64_t differing = 0;
  for (std::uint32_t board : {55u, 109u, 110u, 177u}) {
    qel::DeviceRecord record{};
    record.settings.board_id = board;
    // One code past the table: 0 V from both.
    for (std::uint16_t gain = 0; gain <= qel::HighestGainCode(board) + 1; ++gain) {
      const qel::PositionScale scale = qel::ScaleOfGain(&record, gain);
      qel::WordsToVolts(words.data(), static_cast<std::uint32_t>(words.size()), 0, &scale, 1,
                        volts.data());
      for (std::uint32_t w = 0; w < words.size(); ++w) {
        const float reference = Reference(record, gain, words[w]);
        ASSERT_LE(Ulps(volts[w], reference), 1)
            << "board " << board << ", gain " << gain << ", word " << w << ": " << volts[w]
            << " for " << reference;
        if (volts[w] != reference) ++differing;
        ++compared;
      }
    }
  }
  // Most agree to the bit: the difference is rounding, not a wrong scale.
  EXPECT_LT(differing * 4, compared);
}

TEST(SampleConversionTest, EachSampleOfAScanAtItsPositionsGain) {
  qel::DeviceRecord record{};
  record.settings.board_id = 110;
  std::vector<std::uint16_t> words(1000);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
  }
  struct Case {
    std::vector<std::uint16_t> gains;
    std::uint32_t first;
    std::uint32_t n;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 0, 1000},
      {{0, 1, 2, 3}, 6, 7},  // sample 6 at gain 2, 7 at 3, 8 at 0
      {{11, 4, 9}, 5, 998},
      {{3, 5, 7, 9, 11}, 1, 257},
      {std::vector<std::uint16_t>(16, 0), 3, 100},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 22, 600},
  };
  for (const Case& c : cases) {
    std::vector<qel::PositionScale> scales;
    for (std::uint16_t g : c.gains) scales.push_back(qel::ScaleOfGain(&record, g));
    std::vector<float> volts(c.n, -1000.0f);
    const std::uint16_t* window = words.data() + (c.first % 2);
    qel::WordsToVolts(window, c.n, c.first, scales.data(),
                      static_cast<std::uint32_t>(scales.size()), volts.data());
    for (std::uint32_t i = 0; i < c.n; ++i) {
      const std::uint16_t gain = c.gains[(c.first + i) % c.gains.size()];
      ASSERT_LE(Ulps(volts[i], Reference(record, gain, window[i])), 1)
          << c.gains.size() << " positions from " << c.first << ": sample " << i;
      // The position's own scale exactly.
      const qel::PositionScale own = qel::ScaleOfGain(&record, gain);
      ASSERT_EQ(volts[i], static_cast<float>((window[i] >> 4) - own.zero) * own.scale) << i;
    }
  }
}

TEST(SampleConversionTest, ReadingsAreTheWordsShiftedRight) {
  std::vector<std::uint16_t> words = {0xFFF7, 0x7FF0, 0x0010, 0x000F, 0x1234, 0xABCD, 0, 1,     2,
                                      3,      4,      5,      6,      7,      8,      9, 0xFFFF};
  std::vector<std::uint16_t> readings(words.size());
  qel::WordsToReadings(words.data(), static_cast<std::uint32_t>(words.size()), readings.data());
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(readings[i], words[i] >> 4) << i;
}

}  // namespace
}  // namespace trbtest
