// Kernel devices behind "\\.\NAME" device files. A provider (the simulated
// cards' kernel driver, or a test's recording fake) is registered here and
// answers CreateFileA, DeviceIoControl and ReadFile for the names it knows.
#pragma once

#include <memory>
#include <string_view>

#include "win32/types.h"

namespace platform {

// An overlapped operation left running by a device. The device completes it
// exactly once, from any thread; the platform then fills the OVERLAPPED
// block (Internal = error, InternalHigh = bytes), sets its event and notifies
// waiters. Completing after the handle was closed is harmless.
class PendingIo {
 public:
  virtual ~PendingIo() = default;
  virtual void Complete(DWORD error, DWORD bytes) = 0;
};

class KernelDevice {
 public:
  virtual ~KernelDevice() = default;

  // A control request. `in` and `out` may be the same buffer. Returns
  // ERROR_SUCCESS with *returned set, or a system error number (which the
  // caller sees through GetLastError). `pending` is non-null when the caller
  // issued the request overlapped: the device may then keep it (copying the
  // pointer: its own reference) and return ERROR_IO_PENDING, completing it
  // later. A synchronous request passes an empty pointer by reference, so
  // the common case moves no reference count.
  virtual DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                        DWORD* returned, const std::shared_ptr<PendingIo>& pending) = 0;

  // ReadFile, with the same completion rules.
  virtual DWORD Read(void* /*buffer*/, DWORD /*size*/, DWORD* /*read*/,
                     const std::shared_ptr<PendingIo>& /*pending*/) {
    return ERROR_INVALID_FUNCTION;
  }

  // CancelIo or CloseHandle: complete every kept operation with
  // ERROR_OPERATION_ABORTED and drop it.
  virtual void CancelAll() {}
};

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // `name` is what follows "\\.\" (for example "QELTRBS3"). Returns the
  // device, or null with *error set (ERROR_FILE_NOT_FOUND for an unknown
  // name).
  virtual std::unique_ptr<KernelDevice> Open(std::string_view name, DWORD access, DWORD* error) = 0;

  // OpenEventA asks the provider first: a provider whose devices live in
  // another process (the machine service) answers for the events they
  // create, returning true with a handle. False leaves the name to this
  // process's own events.
  virtual bool OpenEvent(std::string_view /*name*/, HANDLE* /*handle*/) { return false; }
};

// Installs `provider` (not owned); nullptr removes it. Handles already open
// keep their device.
WIN32_API void SetDeviceProvider(DeviceProvider* provider);

}  // namespace platform
