// What a device's first open does on its card, per board family.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// Runs the set-up of the record's board (the analog input cards measure
// their conversion delay, the programmable digital cards write their port
// directions) and clears the record's event state. The device's
// not-supported error for a board ID without a row, before anything is
// done.
std::uint32_t SetUpBoard(DeviceRecord* record);

}  // namespace qel
