// Entry points of this area that are not built yet. Each refuses with
// ErrNotSupported so that DriverProc and the export list are complete;
// this file goes away when the area lands.

#include <cstdint>

#include "analog/analog_input.h"
#include "core/device_record.h"
#include "qeltrbs.h"

namespace {
// None of the stubs stores anything through its output pointers, so a caller must test the status
// before using a result. Those that take a handle come through this overload, which answers a zero
// handle with ErrInvalidHandle and otherwise passes the record and ErrNotSupported to DeviceError.
[[maybe_unused]] std::uint32_t NotBuiltYet(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  return qel::DeviceError(qel::RecordFromHandle(handle), ErrNotSupported);
}
// For AIScale, which has no handle and so no record to give DeviceError.
[[maybe_unused]] std::uint32_t NotBuiltYet() { return ErrNotSupported; }
}  // namespace

namespace qel {
// Returns no status, so it cannot refuse as the others do and simply leaves the record alone.
void AnalogInputFirstOpen(DeviceRecord*) {}
}  // namespace qel

extern "C" {

// Functions with C linkage cannot be overloaded, so the parameter types must agree with any other
// declaration of the same name.
QEL_API uint32_t AIConfig(DeviceHandle handle, uint16_t, uint16_t) { return NotBuiltYet(handle); }
QEL_API uint32_t AIGetConfig(DeviceHandle handle, void*, uint16_t) { return NotBuiltYet(handle); }
QEL_API uint32_t AIBinaryIn(DeviceHandle handle, uint16_t, uint16_t, uint16_t*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t AIScale(uint16_t, float, uint16_t, uint16_t, float*) { return NotBuiltYet(); }
QEL_API uint32_t AIVoltageIn(DeviceHandle handle, uint16_t, uint16_t, uint16_t, float*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t AIVoltageInExp(DeviceHandle handle, uint16_t, uint16_t, uint16_t, float*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t MAIConfig(DeviceHandle handle, uint16_t, uint16_t, uint16_t*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t MAIBinaryIn(DeviceHandle handle, uint16_t, uint16_t, uint16_t, uint16_t*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t MAIVoltageIn(DeviceHandle handle, uint16_t, uint16_t, uint16_t*, uint16_t,
                              float*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t MAIVoltageInExp(DeviceHandle handle, uint16_t, uint16_t*, uint16_t*, uint16_t*,
                                 float*) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t TCMuxRead(DeviceHandle handle, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                           float*) {
  return NotBuiltYet(handle);
}

}  // extern "C"
