// Whether a configuration is one the card and the kernel driver accept: the
// base address among the card's jumper settings, interrupt levels and DMA
// channels the card and driver take, the pacer clock, the expansion boards
// and their gains, the output ranges, the port directions, and no port shared
// with another configured device. Above the areas: it asks the catalogue,
// the analog output ranges and the digital port map.
#pragma once

#include <cstdint>
#include <vector>

#include "core/device_settings.h"

namespace qel {

// Configured device numbers, ascending (the device keys in the registry).
std::vector<std::uint32_t> ConfiguredDeviceNumbers();

// 0, or the first refusal as a device error of `device_number` with its
// cause recorded (core/refusal.h): ErrNotSupported for a board outside the
// catalogue, ErrInvalidParameter for a value not accepted. Reads the other
// devices' settings, so it changes CurrentDeviceNumber.
std::uint32_t CheckDeviceSettings(std::uint32_t device_number, const DeviceSettings& settings);

}  // namespace qel
