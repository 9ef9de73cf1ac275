// Entry points of this area that are not built yet. Each refuses with
// ErrNotSupported so that DriverProc and the export list are complete;
// this file goes away when the area lands.

#include <cstdint>

#include "core/device_record.h"
#include "qeltrbs.h"

namespace {
[[maybe_unused]] std::uint32_t NotBuiltYet(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  return qel::DeviceError(qel::RecordFromHandle(handle), ErrNotSupported);
}
[[maybe_unused]] std::uint32_t NotBuiltYet() { return ErrNotSupported; }
}  // namespace

extern "C" {

QEL_API uint32_t AOConfig(DeviceHandle handle, uint16_t, uint16_t, float, float) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t AOBinaryOut(DeviceHandle handle, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t AOVoltageOut(DeviceHandle handle, uint16_t, float) { return NotBuiltYet(handle); }
QEL_API uint32_t AOScale(DeviceHandle handle, uint16_t, float, uint16_t*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t AOCurrentOut(DeviceHandle handle, uint16_t, float) { return NotBuiltYet(handle); }
QEL_API uint32_t EnableSyncAO(DeviceHandle handle, uint16_t) { return NotBuiltYet(handle); }
QEL_API uint32_t WriteSyncAO(DeviceHandle handle) { return NotBuiltYet(handle); }

}  // extern "C"
