#include "range_end.h"

#include <cmath>
#include <ostream>

namespace trbdaq {
namespace {

const RangeEntry* FindRange(const DeviceFeatures& features, std::uint16_t gain) {
  for (std::uint32_t i = 0; i < features.range_count && i < QEL_MAX_RANGE_ENTRIES; ++i) {
    if (features.ranges[i].gain_code == gain) return &features.ranges[i];
  }
  return nullptr;
}

int Bits(const DeviceFeatures& features) { return features.ad_bits != 0 ? features.ad_bits : 12; }

}  // namespace

// Half a step below the top; on a bipolar range the bottom's two codes
// (the reading below the range's low end, and the low end itself).
RangeEnds VoltRangeEnds(const DeviceFeatures& features, std::uint16_t gain, double scale) {
  RangeEnds ends;
  const RangeEntry* range = FindRange(features, gain);
  if (range == nullptr) return ends;
  const double high = range->high * scale;
  const double low = range->low * scale;
  const double step = (high - low) / std::ldexp(1.0, Bits(features));
  ends.high = high - step / 2;
  if (low < 0) ends.low = low + 1.5 * step;
  return ends;
}

RangeEnds ReadingRangeEnds(const DeviceFeatures& features, std::uint16_t gain) {
  RangeEnds ends;
  const RangeEntry* range = FindRange(features, gain);
  if (range == nullptr) return ends;
  ends.high = std::ldexp(1.0, Bits(features)) - 1;
  if (range->low < 0) ends.low = 1;
  return ends;
}

void WarnOverRange(Context& context, const std::string& what) {
  context.err << "trbdaq: " << what
              << " reads at the end of its input range: the input may be beyond it (a wider "
                 "range: a lower --gain)\n";
}

}  // namespace trbdaq
