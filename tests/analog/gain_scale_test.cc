// Gain tables and scaling: every gain code of both amplifier columns, the
// zero counts, and the reading-to-volts arithmetic.

#include <gtest/gtest.h>

#include <cmath>

#include "analog/gain_tables.h"
#include "core/device_record.h"
#include "qeltrbs.h"

namespace trbtest {
namespace {

qel::DeviceRecord RecordOf(std::uint32_t board_id) {
  qel::DeviceRecord r{};
  r.settings.board_id = board_id;
  return r;
}

struct GainCase {
  std::uint16_t gain;
  float standard;   // TRB-620/621/623
  float high_gain;  // TRB-622
  float zero;
};

class GainRangeTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainRangeTest, FullScaleByBoardAndZeroCountByCode) {
  const GainCase& c = GetParam();
  for (std::uint32_t board : {kBoardTrb620, kBoardTrb621, kBoardTrb623}) {
    if (c.gain > 8) break;
    const qel::DeviceRecord r = RecordOf(board);
    float fs = -1.0f, zero = -1.0f;
    qel::AIGainRange(&r, c.gain, &fs, &zero);
    EXPECT_EQ(fs, c.standard) << "board " << board;
    EXPECT_EQ(zero, c.zero);
  }
  const qel::DeviceRecord r = RecordOf(kBoardTrb622);
  float fs = -1.0f, zero = -1.0f;
  qel::AIGainRange(&r, c.gain, &fs, &zero);
  EXPECT_EQ(fs, c.high_gain);
  EXPECT_EQ(zero, c.zero);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, GainRangeTest,
                         ::testing::Values(GainCase{0, 5, 5, 2047}, GainCase{1, 2.5, 0.5, 2047},
                                           GainCase{2, 1.25, 0.05f, 2047},
                                           GainCase{3, 0.625, 0.005f, 2047}, GainCase{4, 10, 10, 0},
                                           GainCase{5, 5, 1, 0}, GainCase{6, 2.5, 0.1f, 0},
                                           GainCase{7, 1.25, 0.01f, 0}, GainCase{8, 10, 10, 2047},
                                           GainCase{9, 0, 1, 2047}, GainCase{10, 0, 0.1f, 2047},
                                           GainCase{11, 0, 0.01f, 2047}));

TEST(GainRange, OtherBoardsAndUnknownCodesLeaveTheFullScaleAlone) {
  // Board without analog input: only the zero count is stored.
  const qel::DeviceRecord dio = RecordOf(kBoardTrb640);
  float fs = 42.0f, zero = -1.0f;
  qel::AIGainRange(&dio, 5, &fs, &zero);
  EXPECT_EQ(fs, 42.0f);
  EXPECT_EQ(zero, 0.0f);
  // A code beyond the board's column is not looked up (no read past the
  // table).
  const qel::DeviceRecord r = RecordOf(kBoardTrb620);
  qel::AIGainRange(&r, 9, &fs, &zero);
  EXPECT_EQ(fs, 42.0f);
  EXPECT_EQ(zero, 2047.0f);
}

TEST(GainRange, HighestCodes) {
  EXPECT_EQ(qel::HighestGainCode(kBoardTrb620), 8);
  EXPECT_EQ(qel::HighestGainCode(kBoardTrb621), 8);
  EXPECT_EQ(qel::HighestGainCode(kBoardTrb623), 8);
  EXPECT_EQ(qel::HighestGainCode(kBoardTrb622), 11);
}

struct ScaleCase {
  std::uint16_t reading;
  float full_scale;
  std::uint16_t high, zero;
  double volts;
};

class ScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTest, ReadingToVolts) {
  const ScaleCase& c = GetParam();
  float v = 0.0f;
  ASSERT_EQ(AIScale(c.reading, c.full_scale, c.high, c.zero, &v), 0u);
  EXPECT_EQ(v, static_cast<float>(c.volts));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleTest,
    ::testing::Values(ScaleCase{0, 5, 4095, 2047, -5.0 * 2047 / 2048},  // -4.99755859375
                      ScaleCase{2047, 5, 4095, 2047, 0.0}, ScaleCase{4095, 5, 4095, 2047, 5.0},
                      ScaleCase{0, 10, 4095, 0, 0.0}, ScaleCase{4095, 10, 4095, 0, 10.0},
                      // Only the low 12 bits of the reading count.
                      ScaleCase{0xF800, 5, 4095, 2047, 5.0 / 2048},
                      // Differences are signed: a high count below the zero
                      // count inverts the scale.
                      ScaleCase{100, 1, 0, 200, 0.5},
                      // The TRB-622's narrowest range.
                      ScaleCase{0, 0.005f, 4095, 2047, -0.005f * 2047.0 / 2048}));

TEST(Scale, EqualCountsAndNullResultAreRefusedBare) {
  float v = 7.0f;
  EXPECT_EQ(AIScale(4095, 10.0f, 4095, 4095, &v), 5u);
  EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(AIScale(100, 10.0f, 4095, 0, nullptr), 10u);
  // The span test comes first.
  EXPECT_EQ(AIScale(100, 10.0f, 0, 0, nullptr), 5u);
}

}  // namespace
}  // namespace trbtest
