// Numbered device properties (analog output ranges), reachable through
// DriverProc (codes 108 and 109).
#pragma once

#include <cstdint>

#include "qeltrbs.h"

namespace qel {

inline constexpr std::uint16_t kPropertyOutputRanges = 0x2000;
inline constexpr std::uint16_t kPropertyChannelRange = 0x2004;

std::uint32_t DeviceSetProperty(DeviceHandle handle, std::uint16_t id, void* buffer,
                                std::uint32_t length);
std::uint32_t DeviceGetProperty(DeviceHandle handle, std::uint16_t id, void* buffer,
                                std::uint32_t* length);

}  // namespace qel
