// What a thermocouple read through the simulated machine can be expected to
// give, for the thermocouple read tests.
//
// Accuracy budget of one read, in degC: the converter's half code at the
// thermocouple input (the code width of the range the test picks, divided
// by the board's gain), plus the cold-junction error (two codes of the
// sensor's range) carried through the thermocouple's sensitivity at the
// terminal block, all divided by the sensitivity at the measured
// temperature; plus 0.06 degC for the standard's inverse functions and
// 0.05 degC for their single-precision evaluation.
#pragma once

#include <cstdint>

#include "sim/signals/thermocouple.h"

namespace trbtest {

// Ranges of the TRB-621/623 amplifier, finest code width first.
struct Range {
  std::uint16_t gain;
  double low, high;
  double code() const { return (high - low) / (low < 0 ? 4096.0 : 4095.0); }
};
inline constexpr Range kRanges[] = {{3, -0.625, 0.625}, {7, 0, 1.25},   {2, -1.25, 1.25},
                                    {6, 0, 2.5},        {1, -2.5, 2.5}, {5, 0, 5},
                                    {0, -5, 5},         {4, 0, 10},     {8, -10, 10}};

// The range a careful user would pick for `volts`: the finest that holds it
// with a little margin.
inline const Range& RangeFor(double volts) {
  for (const Range& r : kRanges) {
    if (volts >= r.low + 0.02 * (r.high - r.low) * (r.low < 0) && volts <= 0.98 * r.high) {
      return r;
    }
  }
  return kRanges[8];
}

inline double Emf(int type, double celsius) {
  return sim::ThermocoupleEmfMillivolts(static_cast<sim::ThermocoupleType>(type), celsius);
}
// Sensitivity in mV/degC.
inline double Seebeck(int type, double celsius) {
  return (Emf(type, celsius + 0.5) - Emf(type, celsius - 0.5));
}

inline double InScale(double celsius, int scale) {
  switch (scale) {
    case 1:
      return celsius * 1.8 + 32.0;
    case 2:
      return celsius * 1.8 + 491.67;
    case 3:
      return celsius + 273.15;
    default:
      return celsius;
  }
}
inline double ScaleFactor(int scale) { return scale == 1 || scale == 2 ? 1.8 : 1.0; }

// The range for a thermocouple at `celsius` whose cold junction is at
// `cold_junction`, behind a board of gain `board_gain`.
inline const Range& RangeForThermocouple(int type, double celsius, double cold_junction,
                                         double board_gain) {
  return RangeFor((Emf(type, celsius) - Emf(type, cold_junction)) / 1000.0 * board_gain);
}

// The cold-junction sensors: 24.4 mV/degC on the multiplexing boards, 10 mV/K
// (2.73 V at 0 degC) on the KSB-560.
enum class ColdJunctionSensor { kMultiplexer, kKsb560 };

inline double ThermocoupleBudget(int type, double celsius, double cold_junction, double board_gain,
                                 ColdJunctionSensor sensor_type) {
  const Range& range = RangeForThermocouple(type, celsius, cold_junction, board_gain);
  const double tc_error_mv = 0.5 * range.code() / board_gain * 1000.0;
  const bool mux = sensor_type == ColdJunctionSensor::kMultiplexer;
  const double sensor = mux ? 0.0244 * cold_junction : 2.73 + 0.01 * cold_junction;
  const double sensor_per_degree = mux ? 0.0244 : 0.01;
  const double cj_error = 2.0 * RangeFor(sensor).code() / sensor_per_degree;
  return (tc_error_mv + Seebeck(type, cold_junction) * cj_error) / Seebeck(type, celsius) + 0.06 +
         0.05;
}

}  // namespace trbtest
