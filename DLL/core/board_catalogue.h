// The catalogue of the nine TRB cards: one constant feature descriptor per
// board ID, as DeviceGetFeatures hands it to a host.
#pragma once

#include <cstdint>

#include "core/device_settings.h"
#include "qeltrbs_features.h"

namespace qel {

// The descriptor of `board_id`; null for a board outside the catalogue.
const DeviceFeatures* FindBoardFeatures(std::uint32_t board_id);

// The number of A/D channels of an analog input card: 8 differential when
// the settings' ChanConfig is non-zero, else 16 single-ended. All four
// analog input cards share the TRB-620's figures, so they come from its
// descriptor.
std::uint16_t CatalogueAdChannelCount(const DeviceSettings& settings);

}  // namespace qel
