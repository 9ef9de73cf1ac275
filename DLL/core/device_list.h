// The process-wide list of open devices and the life of their records.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// Head of the list of records, in order of creation.
extern DeviceRecord* DeviceList;

DeviceRecord* FindDevice(std::uint32_t device_number);
// Builds, links and opens a new record (or returns the existing one); null
// when no memory could be had.
DeviceRecord* CreateDevice(std::uint32_t device_number, const DeviceSettings& settings);
// Drops one reference; at the last one unlinks and frees the record. Clears
// *handle. False when no record has that number.
bool ReleaseDevice(std::uint32_t device_number, DeviceHandle* handle);
// Unlinks and frees a record that CreateDevice made, whatever its count:
// an open that failed after it was created.
void DiscardDevice(DeviceRecord* record);
// Closes the record's event handles when events are enabled.
void CloseEventHandles(DeviceRecord* record);

}  // namespace qel
