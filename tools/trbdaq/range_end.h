// Readings at the end of an input range. The converter's top code (and on a
// bipolar range its bottom) stands for the range's end and for anything
// beyond it: such a reading says only that the input is at least that far
// out, so trbdaq marks it over range instead of passing it off as a value.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "command.h"

namespace trbdaq {

struct RangeEnds {
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool At(double value) const { return value >= high || value <= low; }
};

// The ends of gain code `gain`'s range in volts, divided by `scale` for
// readings through an expansion board's gain (none when the card has no
// such range).
RangeEnds VoltRangeEnds(const DeviceFeatures& features, std::uint16_t gain, double scale = 1.0);
// The same in converter readings.
RangeEnds ReadingRangeEnds(const DeviceFeatures& features, std::uint16_t gain);

// Tells on stderr that `what` ("channel 0") read at the end of its range.
void WarnOverRange(Context& context, const std::string& what);

}  // namespace trbdaq
