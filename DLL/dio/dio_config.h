// Port directions of the programmable digital I/O cards.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// Writes the card's direction registers from the settings' DigPortCfg.
// 3 for a null record, else 0; the port writes' results are not reported.
std::uint32_t DioProgramPorts(DeviceRecord* record);

}  // namespace qel
