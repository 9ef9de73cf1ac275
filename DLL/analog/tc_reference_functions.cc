// The thermocouple reference functions, evaluated in single precision with
// the coefficient sets of its90_tables.cc.

#include <cmath>

#include "analog/its90_tables.h"
#include "analog/thermocouple.h"

namespace qel {
namespace {

// The coefficient set for `x`: the first range whose bound lies above it,
// else the last.
const float* SetFor(const Its90Function& function, float x) {
  for (int i = 0; i + 1 < function.range_count; ++i) {
    if (x < function.ranges[i].below) return function.ranges[i].coefficients;
  }
  return function.ranges[function.range_count - 1].coefficients;
}

}  // namespace

float TCPolyEval(const float* coefficients, int count, float x) {
  float value = 0.0f;
  for (int i = count - 1; i >= 0; --i) {
    // Each step is rounded to f32, also where the compiler would keep a
    // wider intermediate.
    value = static_cast<float>(value * x);
    value = static_cast<float>(value + coefficients[i]);
  }
  return value;
}

float TCTempToEmf(float celsius, std::uint16_t type) {
  if (type >= kTcTypeCount) return 0.0f;
  const Its90Function& function = Its90TempToEmf(type);
  const float emf = TCPolyEval(SetFor(function, celsius), function.terms, celsius);
  if (type == kTcTypeK && celsius >= 0.0f) {
    // Type K above 0 degC: the polynomial plus an exponential term, computed
    // in double precision.
    const double d = static_cast<double>(celsius) - static_cast<double>(kTypeKExpA2);
    const double term =
        static_cast<double>(kTypeKExpA0) * std::exp(static_cast<double>(kTypeKExpA1) * d * d);
    return static_cast<float>(static_cast<double>(emf) + term);
  }
  return emf;
}

float TCEmfToTemp(float millivolts, std::uint16_t type) {
  if (type >= kTcTypeCount) return 0.0f;
  const Its90Function& function = Its90EmfToTemp(type);
  return TCPolyEval(SetFor(function, millivolts), function.terms, millivolts);
}

}  // namespace qel
