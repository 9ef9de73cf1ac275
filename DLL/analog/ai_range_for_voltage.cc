// Automatic range choice for the cold-junction sensor: the narrowest input
// range of the TRB-620/621/623 amplifier that holds a probe voltage.

#include "analog/thermocouple.h"

namespace qel {
namespace {

// Narrowest first; the +/-10 V range last holds every probe reading.
constexpr RangeRecord kRanges[] = {
    {3, 0.625f, -0.625f, 1.25f}, {7, 1.25f, 0.0f, 1.25f}, {2, 1.25f, -1.25f, 2.5f},
    {6, 2.5f, 0.0f, 2.5f},       {1, 2.5f, -2.5f, 5.0f},  {5, 5.0f, 0.0f, 5.0f},
    {0, 5.0f, -5.0f, 10.0f},     {4, 10.0f, 0.0f, 10.0f}, {8, 10.0f, -10.0f, 20.0f},
};

}  // namespace

int AIRangeForVoltage(float volts, RangeRecord* range) {
  for (const RangeRecord& candidate : kRanges) {
    if (candidate.low <= volts && volts <= candidate.high) {
      *range = candidate;
      return 1;
    }
  }
  return 0;
}

}  // namespace qel
