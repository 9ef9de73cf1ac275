#include "sim/signals/its90.h"

#include <gtest/gtest.h>

#include "sim/signals/thermocouple.h"

namespace sim {
namespace {

struct SpotValue {
  ThermocoupleType type;
  double celsius;
  double millivolts;  // the standard's table value, rounded to 1 uV
};

// The spot values published with the reference functions; every type and, where the standard
// splits the range, both sides of the split.
constexpr SpotValue kSpotValues[] = {
    {ThermocoupleType::kK, 100, 4.096},   {ThermocoupleType::kK, 1000, 41.276},
    {ThermocoupleType::kK, -200, -5.891}, {ThermocoupleType::kJ, 100, 5.269},
    {ThermocoupleType::kJ, 700, 39.132},  {ThermocoupleType::kJ, -200, -7.890},
    {ThermocoupleType::kT, 100, 4.279},   {ThermocoupleType::kT, -200, -5.603},
    {ThermocoupleType::kE, 100, 6.319},   {ThermocoupleType::kE, -200, -8.825},
    {ThermocoupleType::kN, 100, 2.774},   {ThermocoupleType::kN, -200, -3.990},
    {ThermocoupleType::kS, 1000, 9.587},  {ThermocoupleType::kR, 1000, 10.506},
    {ThermocoupleType::kB, 1000, 4.834},
};

TEST(Its90Test, MatchesTheStandardsSpotValues) {
  for (const SpotValue& spot : kSpotValues) {
    EXPECT_NEAR(ThermocoupleEmfMillivolts(spot.type, spot.celsius), spot.millivolts, 0.0005)
        << ThermocoupleTypeName(spot.type) << " at " << spot.celsius << " degC";
  }
}

TEST(Its90Test, EveryTypeIsZeroAtZeroAndContinuousAtItsBreakpoints) {
  // Type B is (near) zero up to about 40 degC by design; the others are exactly 0 at 0 degC
  // except for K, whose exponential term leaves a few nanovolts.
  for (int i = 0; i < kThermocoupleTypeCount; ++i) {
    EXPECT_NEAR(ThermocoupleEmfMillivolts(static_cast<ThermocoupleType>(i), 0.0), 0.0, 1e-6)
        << ThermocoupleTypeName(static_cast<ThermocoupleType>(i));
  }
  struct Breakpoint {
    ThermocoupleType type;
    double celsius;
  };
  // The polynomials of neighbouring ranges meet (to well under a microvolt).
  constexpr Breakpoint kBreakpoints[] = {
      {ThermocoupleType::kJ, 760.0},  {ThermocoupleType::kS, 1064.18},
      {ThermocoupleType::kS, 1664.5}, {ThermocoupleType::kR, 1064.18},
      {ThermocoupleType::kR, 1664.5}, {ThermocoupleType::kB, 630.615},
      {ThermocoupleType::kK, 0.0},    {ThermocoupleType::kT, 0.0},
      {ThermocoupleType::kE, 0.0},    {ThermocoupleType::kN, 0.0},
  };
  for (const Breakpoint& b : kBreakpoints) {
    EXPECT_NEAR(ThermocoupleEmfMillivolts(b.type, b.celsius - 1e-9),
                ThermocoupleEmfMillivolts(b.type, b.celsius), 1e-3)
        << ThermocoupleTypeName(b.type) << " at " << b.celsius;
  }
}

TEST(Its90Test, TypeKUsesItsExponentialTermAboveZero) {
  // Without the term K at 126.9686 degC would be 0.1186 mV low; the standard's table gives
  // 5.206 mV at 127 degC.
  EXPECT_NEAR(ThermocoupleEmfMillivolts(ThermocoupleType::kK, 127.0), 5.206, 0.0005);
}

TEST(Its90Test, ParsesTypeLetters) {
  EXPECT_EQ(ParseThermocoupleType("K"), ThermocoupleType::kK);
  EXPECT_EQ(ParseThermocoupleType("n"), ThermocoupleType::kN);
  EXPECT_EQ(ParseThermocoupleType("X"), std::nullopt);
  EXPECT_EQ(ParseThermocoupleType("KK"), std::nullopt);
  EXPECT_EQ(ParseThermocoupleType(""), std::nullopt);
  EXPECT_STREQ(ThermocoupleTypeName(ThermocoupleType::kB), "B");
}

TEST(ThermocoupleTest, GivesTheEmfBetweenItsJunctions) {
  // K at 100 degC with the cold junction at 25 degC: 4.096 mV - 1.000 mV.
  Thermocouple tc(ThermocoupleType::kK, 100.0, 25.0);
  EXPECT_NEAR(tc.Volts(0), 3.096e-3, 0.5e-6);
  tc.set_cold_junction_celsius(100.0);
  EXPECT_DOUBLE_EQ(tc.Volts(0), 0.0);
  tc.set_celsius(-200.0);
  tc.set_cold_junction_celsius(0.0);
  EXPECT_NEAR(tc.Volts(0), -5.891e-3, 0.5e-6);
}

}  // namespace
}  // namespace sim
