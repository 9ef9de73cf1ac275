// Port and bit transfers, reachable through DriverProc (codes 20 to 25).
#pragma once

#include <cstdint>

#include "qeltrbs.h"

namespace qel {

// result is written only when the call returns ErrSuccess.
std::uint32_t DioReadPort(DeviceHandle handle, std::uint16_t port, std::uint16_t* result);
// Lines whose mask bit is 0 keep the state last recorded in the output shadow.
std::uint32_t DioWritePort(DeviceHandle handle, std::uint16_t port, std::uint16_t mask,
                           std::uint16_t value);
std::uint32_t DioReadBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                         std::uint16_t* result);
// Only bit 0 of value is used, so 2 clears the line.
std::uint32_t DioWriteBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                          std::uint16_t value);
// Refuses a port configured as input.
std::uint32_t DioReadOutputPort(DeviceHandle handle, std::uint16_t port, std::uint16_t* result);
std::uint32_t DioReadOutputBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                               std::uint16_t* result);

}  // namespace qel
