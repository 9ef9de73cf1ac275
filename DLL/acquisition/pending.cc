// Entry points of this area that are not built yet. Each refuses with
// ErrNotSupported so that DriverProc and the export list are complete;
// this file goes away when the area lands.

#include <cstdint>

#include "core/device_record.h"
#include "qeltrbs.h"

namespace {
// The entry points below share this helper, which does no port access and sends no kernel request.
// Handle 0 is answered directly, without a record lookup; any other handle has its refusal passed
// through DeviceError with the record found for it.
[[maybe_unused]] std::uint32_t NotBuiltYet(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  return qel::DeviceError(qel::RecordFromHandle(handle), ErrNotSupported);
}
[[maybe_unused]] std::uint32_t NotBuiltYet() { return ErrNotSupported; }
}  // namespace

extern "C" {

// The parameters after the handle are unnamed because none is examined: bad counts, rates or
// buffers get the same answer as good ones.
QEL_API uint32_t FAIIntStart(DeviceHandle handle, uint16_t, uint32_t, uint16_t, uint16_t, uint32_t,
                             uint32_t, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t FAIIntScanStart(DeviceHandle handle, uint16_t, uint32_t, uint16_t, uint16_t,
                                 uint16_t*, uint32_t, uint32_t, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t FAIDmaStart(DeviceHandle handle, uint16_t, uint32_t, uint16_t, uint16_t, uint32_t,
                             uint32_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t FAIDmaScanStart(DeviceHandle handle, uint16_t, uint32_t, uint16_t, uint16_t,
                                 uint16_t*, uint32_t, uint32_t) {
  return NotBuiltYet(handle);
}
// None of the output pointers is written, so a polling caller must test the return value before it
// reads its status variables.
QEL_API uint32_t FAICheck(DeviceHandle handle, uint16_t*, uint16_t*, uint32_t*, uint16_t*,
                          uint16_t*) {
  return NotBuiltYet(handle);
}
// The destination keeps its old contents.
QEL_API uint32_t FAITransfer(DeviceHandle handle, uint16_t, void*, uint16_t, uint32_t, uint32_t,
                             uint32_t) {
  return NotBuiltYet(handle);
}
QEL_API uint32_t FAIStop(DeviceHandle handle) { return NotBuiltYet(handle); }
QEL_API uint32_t FAITerminate(DeviceHandle handle) { return NotBuiltYet(handle); }
QEL_API uint32_t ClearOverrun(DeviceHandle handle) { return NotBuiltYet(handle); }
QEL_API uint32_t GetFIFOSize(DeviceHandle handle, uint32_t*) { return NotBuiltYet(handle); }
// Both outputs stay as the caller left them, so neither holds a usable buffer value after this
// refusal.
QEL_API uint32_t AllocateDMABuffer(DeviceHandle handle, uint16_t, uint32_t, uint32_t*, uint32_t*) {
  return NotBuiltYet(handle);
}
// Nothing is released here, whatever value is passed.
QEL_API uint32_t FreeDMABuffer(DeviceHandle handle, uintptr_t) { return NotBuiltYet(handle); }
QEL_API uint32_t EnableEvent(DeviceHandle handle, uint16_t, uint16_t, uint16_t) {
  return NotBuiltYet(handle);
}
// The event word is not written and the call returns at once, without waiting.
QEL_API uint32_t CheckEvent(DeviceHandle handle, uint16_t*, uint32_t) {
  return NotBuiltYet(handle);
}

}  // extern "C"
