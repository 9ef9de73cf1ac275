// The ITS-90 thermocouple reference functions (NIST Monograph 175) of the
// eight letter-designated types, as single-precision coefficient sets: the
// temperature-to-EMF polynomials and their inverses, each split in ranges.
#pragma once

#include <cstdint>

namespace qel {

// Thermocouple type codes.
inline constexpr std::uint16_t kTcTypeJ = 0;
inline constexpr std::uint16_t kTcTypeK = 1;
inline constexpr std::uint16_t kTcTypeS = 2;
inline constexpr std::uint16_t kTcTypeT = 3;
inline constexpr std::uint16_t kTcTypeB = 4;
inline constexpr std::uint16_t kTcTypeR = 5;
inline constexpr std::uint16_t kTcTypeE = 6;
inline constexpr std::uint16_t kTcTypeN = 7;
inline constexpr std::uint16_t kTcTypeCount = 8;

// One range of a reference function.
struct Its90Range {
  // The set serves values below this bound; the ranges are tried in order
  // and the last one takes every value left (its bound is infinite).
  float below;
  const float* coefficients;  // constant term first, `terms` of them
};

// A reference function of one type: its ranges and the number of
// coefficients evaluated in each (sets with fewer terms are padded with
// zeros).
struct Its90Function {
  int terms;
  int range_count;
  const Its90Range* ranges;
};

// Temperature in degC to EMF in mV, and EMF in mV to temperature in degC,
// for a type code below kTcTypeCount.
const Its90Function& Its90TempToEmf(std::uint16_t type);
const Its90Function& Its90EmfToTemp(std::uint16_t type);

// Type K above 0 degC adds a0 * exp(a1 * (t - a2)^2) to the polynomial.
inline constexpr float kTypeKExpA0 = 0.118597600000E+00f;
inline constexpr float kTypeKExpA1 = -0.118343200000E-03f;
inline constexpr float kTypeKExpA2 = 0.126968600000E+03f;

}  // namespace qel
