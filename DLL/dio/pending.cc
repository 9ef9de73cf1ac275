// Entry points of this area that are not built yet. Each refuses with
// ErrNotSupported so that DriverProc and the export list are complete;
// this file goes away when the area lands.

#include <cstdint>

#include "core/device_record.h"
#include "dio/dio_config.h"
#include "dio/dio_ports.h"
#include "qeltrbs.h"

namespace {
[[maybe_unused]] std::uint32_t NotBuiltYet(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  return qel::DeviceError(qel::RecordFromHandle(handle), ErrNotSupported);
}
[[maybe_unused]] std::uint32_t NotBuiltYet() { return ErrNotSupported; }
}  // namespace

namespace qel {
std::uint32_t DioProgramPorts(DeviceRecord* record) { return record == nullptr ? 3 : 0; }
std::uint32_t DioReadPort(DeviceHandle h, std::uint16_t, std::uint16_t*) { return NotBuiltYet(h); }
std::uint32_t DioWritePort(DeviceHandle h, std::uint16_t, std::uint16_t, std::uint16_t) {
  return NotBuiltYet(h);
}
std::uint32_t DioReadBit(DeviceHandle h, std::uint16_t, std::uint16_t, std::uint16_t*) {
  return NotBuiltYet(h);
}
std::uint32_t DioWriteBit(DeviceHandle h, std::uint16_t, std::uint16_t, std::uint16_t) {
  return NotBuiltYet(h);
}
std::uint32_t DioReadOutputPort(DeviceHandle h, std::uint16_t, std::uint16_t*) {
  return NotBuiltYet(h);
}
std::uint32_t DioReadOutputBit(DeviceHandle h, std::uint16_t, std::uint16_t, std::uint16_t*) {
  return NotBuiltYet(h);
}
}  // namespace qel

extern "C" {

QEL_API uint32_t DioSetPortMode(DeviceHandle handle, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t DioGetConfig(DeviceHandle handle, uint16_t*, uint16_t) {
  return NotBuiltYet(handle);
}

}  // extern "C"
