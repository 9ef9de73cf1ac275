// Thermocouple measurement on the analog input cards through expansion
// boards: the reference functions, the temperature scales, the automatic
// range choice of the cold-junction sensor, and the two measurement paths
// behind TCMuxRead (qeltrbs.h).
#pragma once

#include <cstdint>

#include "analog/its90_tables.h"
#include "core/device_record.h"

namespace qel {

// Temperature scale codes.
inline constexpr std::uint16_t kScaleCelsius = 0;
inline constexpr std::uint16_t kScaleFahrenheit = 1;
inline constexpr std::uint16_t kScaleRankine = 2;
inline constexpr std::uint16_t kScaleKelvin = 3;

// Starting from 0, for each coefficient from the highest index down:
// value = value * x, then value = value + coefficient, each rounded to f32.
float TCPolyEval(const float* coefficients, int count, float x);

// ITS-90 reference function, degC to mV (reference junction at 0 degC).
// 0 for a type code above 7.
float TCTempToEmf(float celsius, std::uint16_t type);
// Its inverse, mV to degC. 0 for a type code above 7.
float TCEmfToTemp(float millivolts, std::uint16_t type);

// A Celsius temperature in the scale of `scale` (Celsius for an unknown
// code), computed wider than f32; the caller stores it as f32.
double TCConvertScale(float celsius, std::uint16_t scale);

// An input range of the TRB-620/621/623 amplifier.
struct RangeRecord {
  std::uint32_t gain;  // gain code
  float high;          // volts
  float low;           // volts
  float span;          // high - low
};
// Copies the narrowest range that holds `volts` (low <= volts <= high) and
// returns 1; returns 0 and copies nothing when none does.
int AIRangeForVoltage(float volts, RangeRecord* range);

// The measurement paths: TCReadDirect for a KSB-560 (sensor on A/D channel
// 0, thermocouples straight on A/D channels), TCReadMux for the multiplexing
// boards (sensor on the configured CJC channel). Arguments checked by
// TCMuxRead; `temperature` is not null.
std::uint32_t TCReadDirect(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                           std::uint16_t exp_channel, std::uint16_t type, std::uint16_t scale,
                           float* temperature);
std::uint32_t TCReadMux(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                        std::uint16_t exp_channel, std::uint16_t type, std::uint16_t scale,
                        float* temperature);

}  // namespace qel
