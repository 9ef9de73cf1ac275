// Register access to a card: every access is one request to the cards'
// kernel driver on the record's kernel handle, naming the register by its
// offset from the card's base address.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// The byte (0-255) or word read at `offset`; 0 when the request fails.
std::uint16_t InPortByte(DeviceRecord* record, std::uint16_t offset);
std::uint16_t InPortWord(DeviceRecord* record, std::uint16_t offset);
// 0, or the device error 100-106 of the failed request.
std::uint32_t OutPortByte(DeviceRecord* record, std::uint16_t offset, std::uint8_t value);
std::uint32_t OutPortWord(DeviceRecord* record, std::uint16_t offset, std::uint16_t value);

// A system error value as the device error codes 100-106 (0 stays 0).
std::uint32_t MapPortError(std::uint32_t system_error, const DeviceRecord* record);

}  // namespace qel
