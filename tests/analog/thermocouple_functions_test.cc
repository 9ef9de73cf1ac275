// The thermocouple reference functions in single precision, their range
// choice, the temperature scales and the automatic range choice of the
// cold-junction sensor.

#include <gtest/gtest.h>

#include <cmath>

#include "analog/its90_tables.h"
#include "analog/thermocouple.h"

namespace trbtest {
namespace {

using qel::kTcTypeB;
using qel::kTcTypeE;
using qel::kTcTypeJ;
using qel::kTcTypeK;
using qel::kTcTypeN;
using qel::kTcTypeR;
using qel::kTcTypeS;
using qel::kTcTypeT;

TEST(PolyEval, RoundsEveryStepToSinglePrecision) {
  // 1 + 2^-24 * x at x = 1: in exact or double arithmetic 1 + 2^-24; in
  // single precision the sum rounds back to 1 (ties to even).
  const float c[] = {1.0f, 0x1p-24f};
  EXPECT_EQ(qel::TCPolyEval(c, 2, 1.0f), 1.0f);
  // Horner from the highest coefficient: 3 + 2x + x^2 at x = 2.
  const float q[] = {3.0f, 2.0f, 1.0f};
  EXPECT_EQ(qel::TCPolyEval(q, 3, 2.0f), 11.0f);
  // Count limits the terms evaluated.
  EXPECT_EQ(qel::TCPolyEval(q, 1, 2.0f), 3.0f);
  EXPECT_EQ(qel::TCPolyEval(q, 0, 2.0f), 0.0f);
}

struct SpotValue {
  std::uint16_t type;
  float celsius;
  double millivolts;  // the standard's table, to the microvolt
};

class SpotValueTest : public ::testing::TestWithParam<SpotValue> {};

TEST_P(SpotValueTest, TemperatureToEmfMatchesTheStandardsTable) {
  const SpotValue& s = GetParam();
  // The table is rounded to the microvolt; single-precision evaluation
  // adds up to about a microvolt where large terms cancel (type T at
  // -200 degC).
  EXPECT_NEAR(qel::TCTempToEmf(s.celsius, s.type), s.millivolts, 0.0015);
}

TEST_P(SpotValueTest, EmfToTemperatureInvertsIt) {
  const SpotValue& s = GetParam();
  // The inverse functions agree with the reference functions to a few
  // hundredths of a degree; the table's microvolt rounding adds up to
  // 0.0005 mV / Seebeck coefficient.
  EXPECT_NEAR(qel::TCEmfToTemp(static_cast<float>(s.millivolts), s.type), s.celsius, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, SpotValueTest,
    ::testing::Values(SpotValue{kTcTypeK, 100, 4.096}, SpotValue{kTcTypeK, 1000, 41.276},
                      SpotValue{kTcTypeK, -200, -5.891}, SpotValue{kTcTypeJ, 100, 5.269},
                      SpotValue{kTcTypeJ, 700, 39.132}, SpotValue{kTcTypeJ, -200, -7.890},
                      SpotValue{kTcTypeT, 100, 4.279}, SpotValue{kTcTypeT, -200, -5.603},
                      SpotValue{kTcTypeE, 100, 6.319}, SpotValue{kTcTypeE, -200, -8.825},
                      SpotValue{kTcTypeN, 100, 2.774}, SpotValue{kTcTypeN, -200, -3.990},
                      SpotValue{kTcTypeS, 1000, 9.587}, SpotValue{kTcTypeR, 1000, 10.506},
                      SpotValue{kTcTypeB, 1000, 4.834}));

TEST(ReferenceFunctions, ZeroPointsAndUnknownTypes) {
  EXPECT_EQ(qel::TCTempToEmf(0.0f, kTcTypeJ), 0.0f);
  EXPECT_EQ(qel::TCEmfToTemp(0.0f, kTcTypeK), 0.0f);
  for (std::uint16_t type : {8, 9, 0xFFFF}) {
    EXPECT_EQ(qel::TCTempToEmf(500.0f, type), 0.0f);
    EXPECT_EQ(qel::TCEmfToTemp(20.0f, type), 0.0f);
  }
}

// Which coefficient set serves a value: the value's result must be exactly
// the polynomial of the expected set.
struct BranchCase {
  bool inverse;  // EMF to temperature
  std::uint16_t type;
  float x;
  int range;
};

class BranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(BranchTest, ValueIsEvaluatedWithTheExpectedSet) {
  const BranchCase& c = GetParam();
  const qel::Its90Function& f =
      c.inverse ? qel::Its90EmfToTemp(c.type) : qel::Its90TempToEmf(c.type);
  ASSERT_LT(c.range, f.range_count);
  float expected = qel::TCPolyEval(f.ranges[c.range].coefficients, f.terms, c.x);
  if (!c.inverse && c.type == kTcTypeK && c.x >= 0.0f) {
    const double d = c.x - static_cast<double>(qel::kTypeKExpA2);
    expected =
        static_cast<float>(expected + static_cast<double>(qel::kTypeKExpA0) *
                                          std::exp(static_cast<double>(qel::kTypeKExpA1) * d * d));
  }
  const float got = c.inverse ? qel::TCEmfToTemp(c.x, c.type) : qel::TCTempToEmf(c.x, c.type);
  EXPECT_EQ(got, expected);
  // And not that of a neighbouring set (they differ away from the joins).
  for (int other = 0; other < f.range_count; ++other) {
    if (other == c.range || c.inverse == false) continue;
    EXPECT_NE(got, qel::TCPolyEval(f.ranges[other].coefficients, f.terms, c.x)) << "set " << other;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Breakpoints, BranchTest,
    ::testing::Values(
        // Temperature to EMF.
        BranchCase{false, kTcTypeJ, 759.9f, 0}, BranchCase{false, kTcTypeJ, 760.0f, 1},
        BranchCase{false, kTcTypeK, -0.5f, 0}, BranchCase{false, kTcTypeK, 0.0f, 1},
        BranchCase{false, kTcTypeS, 1064.0f, 0}, BranchCase{false, kTcTypeS, 1064.18f, 1},
        BranchCase{false, kTcTypeS, 1664.4f, 1}, BranchCase{false, kTcTypeS, 1664.5f, 2},
        BranchCase{false, kTcTypeR, 1000.0f, 0}, BranchCase{false, kTcTypeR, 1500.0f, 1},
        BranchCase{false, kTcTypeR, 1700.0f, 2}, BranchCase{false, kTcTypeT, -1.0f, 0},
        BranchCase{false, kTcTypeT, 1.0f, 1}, BranchCase{false, kTcTypeB, 630.0f, 0},
        BranchCase{false, kTcTypeB, 630.615f, 1}, BranchCase{false, kTcTypeE, -1.0f, 0},
        BranchCase{false, kTcTypeE, 0.0f, 1}, BranchCase{false, kTcTypeN, -1.0f, 0},
        BranchCase{false, kTcTypeN, 0.0f, 1},
        // Outside the standard's ranges the nearest set is extrapolated.
        BranchCase{false, kTcTypeJ, -300.0f, 0}, BranchCase{false, kTcTypeB, 2000.0f, 1},
        // EMF to temperature.
        BranchCase{true, kTcTypeJ, -1.0f, 0}, BranchCase{true, kTcTypeJ, 42.9f, 1},
        BranchCase{true, kTcTypeJ, 42.919f, 2}, BranchCase{true, kTcTypeK, -1.0f, 0},
        BranchCase{true, kTcTypeK, 20.6f, 1}, BranchCase{true, kTcTypeK, 20.644f, 2},
        BranchCase{true, kTcTypeS, 1.8f, 0}, BranchCase{true, kTcTypeS, 1.874f, 1},
        // The third S and R sets take over at their own lower bound, inside
        // the range the second set also covers.
        BranchCase{true, kTcTypeS, 10.3f, 1}, BranchCase{true, kTcTypeS, 10.332f, 2},
        BranchCase{true, kTcTypeS, 11.5f, 2}, BranchCase{true, kTcTypeS, 17.536f, 3},
        BranchCase{true, kTcTypeR, 1.9f, 0}, BranchCase{true, kTcTypeR, 1.923f, 1},
        BranchCase{true, kTcTypeR, 11.3f, 1}, BranchCase{true, kTcTypeR, 11.361f, 2},
        BranchCase{true, kTcTypeR, 13.0f, 2}, BranchCase{true, kTcTypeR, 19.739f, 3},
        BranchCase{true, kTcTypeT, -0.5f, 0}, BranchCase{true, kTcTypeT, 0.5f, 1},
        BranchCase{true, kTcTypeB, 2.4f, 0}, BranchCase{true, kTcTypeB, 2.431f, 1},
        BranchCase{true, kTcTypeE, -0.1f, 0}, BranchCase{true, kTcTypeE, 0.1f, 1},
        BranchCase{true, kTcTypeN, -0.1f, 0}, BranchCase{true, kTcTypeN, 20.6f, 1},
        BranchCase{true, kTcTypeN, 20.613f, 2}));

// The inverse functions undo the reference functions across each type's
// range, in single precision, within the standard's stated inverse errors
// (at most 0.06 degC) plus the rounding of f32 evaluation.
struct RoundTrip {
  std::uint16_t type;
  float from, to;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, InverseUndoesTheReferenceFunction) {
  const RoundTrip& r = GetParam();
  double worst = 0.0;
  for (float t = r.from; t <= r.to; t += 7.0f) {
    const float emf = qel::TCTempToEmf(t, r.type);
    const double error = std::fabs(qel::TCEmfToTemp(emf, r.type) - t);
    worst = std::max(worst, error);
    EXPECT_LT(error, 0.1) << "type " << r.type << " at " << t << " degC";
  }
  RecordProperty("worst_degC", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    Types, RoundTripTest,
    ::testing::Values(RoundTrip{kTcTypeJ, -210, 1200}, RoundTrip{kTcTypeK, -200, 1372},
                      RoundTrip{kTcTypeS, -50, 1768}, RoundTrip{kTcTypeT, -200, 400},
                      RoundTrip{kTcTypeB, 250, 1820}, RoundTrip{kTcTypeR, -50, 1768},
                      RoundTrip{kTcTypeE, -200, 1000}, RoundTrip{kTcTypeN, -200, 1300}));

struct ScaleCase {
  float celsius;
  std::uint16_t scale;
  float expected;
};

class ScaleConversionTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleConversionTest, StoredAsSinglePrecision) {
  const ScaleCase& c = GetParam();
  // The offsets are single-precision constants (459.67f is 459.670013...),
  // so the stored result may sit an ulp away from the nearest float.
  EXPECT_FLOAT_EQ(static_cast<float>(qel::TCConvertScale(c.celsius, c.scale)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleConversionTest,
                         ::testing::Values(ScaleCase{0, 0, 0}, ScaleCase{0, 1, 32},
                                           ScaleCase{0, 2, 491.67f}, ScaleCase{0, 3, 273.15f},
                                           ScaleCase{100, 1, 212}, ScaleCase{-40, 1, -40},
                                           ScaleCase{100, 2, 671.67f}, ScaleCase{-273.15f, 3, 0},
                                           ScaleCase{25, 4, 25}, ScaleCase{25, 0xFFFF, 25}));

struct ProbeCase {
  float volts;
  int found;
  std::uint32_t gain;
};

class RangeChoiceTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(RangeChoiceTest, NarrowestRangeHoldingTheProbe) {
  const ProbeCase& c = GetParam();
  qel::RangeRecord range{99, 0, 0, 0};
  ASSERT_EQ(qel::AIRangeForVoltage(c.volts, &range), c.found);
  EXPECT_EQ(range.gain, c.gain);
  if (c.found) {
    EXPECT_LE(range.low, c.volts);
    EXPECT_GE(range.high, c.volts);
    EXPECT_EQ(range.span, range.high - range.low);
  }
}

// Probe readings 2047 and 2048 are -0.0024 and +0.0024 V.
INSTANTIATE_TEST_SUITE_P(Probes, RangeChoiceTest,
                         ::testing::Values(ProbeCase{-0.00244f, 1, 3}, ProbeCase{0.00244f, 1, 3},
                                           ProbeCase{0.625f, 1, 3}, ProbeCase{0.7f, 1, 7},
                                           ProbeCase{1.25f, 1, 7}, ProbeCase{-1.0f, 1, 2},
                                           ProbeCase{2.0f, 1, 6}, ProbeCase{-2.0f, 1, 1},
                                           ProbeCase{3.0f, 1, 5}, ProbeCase{-3.0f, 1, 0},
                                           ProbeCase{10.0f, 1, 4}, ProbeCase{-10.0f, 1, 8},
                                           ProbeCase{10.5f, 0, 99}, ProbeCase{-10.5f, 0, 99}));

}  // namespace
}  // namespace trbtest
