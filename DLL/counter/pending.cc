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

QEL_API uint32_t CounterEventStart(DeviceHandle handle, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t CounterEventRead(DeviceHandle handle, uint16_t, uint16_t*, uint32_t*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t CounterFreqStart(DeviceHandle handle, uint16_t, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t CounterFreqRead(DeviceHandle handle, uint16_t, float*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t CounterPulseStart(DeviceHandle handle, uint16_t, float, uint32_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t CounterReset(DeviceHandle handle, uint16_t) { return NotBuiltYet(handle); }

}  // extern "C"
