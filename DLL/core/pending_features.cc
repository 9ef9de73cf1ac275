// Entry points of this area that are not built yet. Each refuses with
// ErrNotSupported so that DriverProc and the export list are complete;
// this file goes away when the area lands.

#include <cstdint>

#include "core/device_record.h"
#include "core/properties.h"
#include "qeltrbs.h"

namespace {
[[maybe_unused]] std::uint32_t NotBuiltYet(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  return qel::DeviceError(qel::RecordFromHandle(handle), ErrNotSupported);
}
[[maybe_unused]] std::uint32_t NotBuiltYet() { return ErrNotSupported; }
}  // namespace

namespace qel {
std::uint32_t DeviceSetProperty(DeviceHandle handle, std::uint16_t, void*, std::uint32_t) {
  return NotBuiltYet(handle);
}
std::uint32_t DeviceGetProperty(DeviceHandle handle, std::uint16_t, void*, std::uint32_t*) {
  return NotBuiltYet(handle);
}
}  // namespace qel

extern "C" {

QEL_API uint32_t DeviceGetFeatures(DeviceHandle handle, void*, uint16_t) {
  return NotBuiltYet(handle);
}

}  // extern "C"
