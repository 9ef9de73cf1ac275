// Number of A/D inputs of an analog input card. All four cards have the same
// front end: 16 single-ended inputs, or 8 differential pairs when the
// configuration says so (ChanConfig non-zero). The counts are those the
// TRB-620's feature descriptor reports.

#include "analog/analog_input.h"

namespace qel {
namespace {
constexpr std::uint16_t kSingleEndedChannels = 16;
constexpr std::uint16_t kDifferentialChannels = 8;
}  // namespace

std::uint16_t AdChannelCount(const DeviceSettings& settings) {
  return settings.ChanConfig != 0 ? kDifferentialChannels : kSingleEndedChannels;
}

}  // namespace qel
