/*
 * Scales the difference of two millivolt EMFs to volts; equal junction temperatures give 0 V.
 */
#include "sim/signals/thermocouple.h"

namespace sim {

double Thermocouple::Volts(Nanos /*t*/) {
  const double millivolts = ThermocoupleEmfMillivolts(type_, celsius_) -
                            ThermocoupleEmfMillivolts(type_, cold_junction_celsius_);
  return millivolts * 1e-3;
}

}  // namespace sim
