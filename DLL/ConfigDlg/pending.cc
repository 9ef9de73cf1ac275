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

QEL_API int32_t DeviceConfig(uint32_t, int32_t, void*) { return -1; }

}  // extern "C"
