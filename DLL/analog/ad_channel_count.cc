// Number of A/D inputs of an analog input card. All four cards have the same
// front end: 16 single-ended inputs, or 8 differential pairs when the
// configuration says so (ChanConfig non-zero). The counts are those the
// catalogue's TRB-620 descriptor reports.

#include "analog/analog_input.h"
#include "core/board_catalogue.h"

namespace qel {

std::uint16_t AdChannelCount(const DeviceSettings& settings) {
  return CatalogueAdChannelCount(settings);
}

}  // namespace qel
