// Device files: "\\.\NAME" opened through the registered DeviceProvider
// (with none registered, the machine service's client), control requests
// and reads, synchronous or overlapped.
//
// An overlapped request is issued with a PendingOp that carries the caller's
// OVERLAPPED. The device either finishes it in the call (we complete the
// block here) or keeps it and completes it later from any thread. Closing the
// handle first lets the device cancel what it keeps (those completions still
// reach the caller's block, which is alive during CloseHandle), then detaches
// whatever is left, so a completion arriving after the close never touches
// the caller's memory.
#include <atomic>
#include <cstring>
#include <string_view>

#include "device_index.h"
#include "kernel_objects.h"
#include "platform/time_source.h"
#include "service_client_internal.h"

namespace trbwin32 {
namespace {

std::atomic<platform::DeviceProvider*> provider{nullptr};

constexpr std::string_view kDevicePrefix = "\\\\.\\";

// Resolves a handle for an I/O call; null (last error set) when it is not an
// open device.
std::shared_ptr<DeviceObject> OpenDevice(HANDLE handle) {
  std::lock_guard lock(KernelLock());
  auto device = LookupDeviceLocked(handle);
  if (!device || device->closed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return device;
}

// The two kinds of request: `call(device, pending, &bytes)` runs it on a
// kernel device.
struct ControlCall {
  DWORD code;
  const void* in;
  DWORD in_size;
  void* out;
  DWORD out_size;
  DWORD operator()(platform::KernelDevice& device,
                   const std::shared_ptr<platform::PendingIo>& pending, DWORD* bytes) const {
    return device.Control(code, in, in_size, out, out_size, bytes, pending);
  }
};

struct ReadCall {
  void* buffer;
  DWORD size;
  DWORD operator()(platform::KernelDevice& device,
                   const std::shared_ptr<platform::PendingIo>& pending, DWORD* bytes) const {
    return device.Read(buffer, size, bytes, pending);
  }
};

// A synchronous request: the device finishes it in the call. `done`, when
// not null, was set to 0.
template <typename Call>
[[gnu::always_inline]] inline BOOL IssueSynchronous(DeviceObject& device, LPDWORD done,
                                                    const Call& call) {
  const std::shared_ptr<platform::PendingIo> synchronous;  // empty
  DWORD bytes = 0;
  const DWORD error = call(*device.device, synchronous, &bytes);
  if (error == ERROR_SUCCESS) {
    if (done != nullptr) *done = bytes;
    return TRUE;
  }
  // ERROR_IO_PENDING: nothing could ever complete it, a device may keep only
  // requests issued overlapped.
  SetLastError(error == ERROR_IO_PENDING ? ERROR_GEN_FAILURE : error);
  return FALSE;
}

// An overlapped request on a handle opened for overlapped I/O.
template <typename Call>
BOOL IssueOverlapped(DeviceObject& device, LPOVERLAPPED overlapped, LPDWORD done,
                     const Call& call) {
  std::shared_ptr<PendingOp> op;
  {
    std::lock_guard lock(KernelLock());
    if (device.closed) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    std::shared_ptr<EventObject> event;
    if (overlapped->hEvent != nullptr) {
      event = LookupEventLocked(overlapped->hEvent);
      if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      event->signalled = false;
    }
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    device.signalled = false;
    op = std::make_shared<PendingOp>(device.weak_from_this(), overlapped, std::move(event));
    std::erase_if(device.pending, [](const std::weak_ptr<PendingOp>& p) { return p.expired(); });
    device.pending.push_back(op);
  }

  DWORD bytes = 0;
  DWORD error;
  try {
    const std::shared_ptr<platform::PendingIo> pending = op;
    error = call(*device.device, pending, &bytes);
  } catch (...) {
    error = ERROR_GEN_FAILURE;  // the block must not stay pending forever
  }
  if (error == ERROR_IO_PENDING) {
    // Left running (or already completed by the device from inside the call:
    // the caller finds the block filled and the event set).
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  // Finished in the call. A success completes the block and sets its event
  // as a later completion would; a failure only records its status.
  bool completed;
  {
    std::lock_guard lock(KernelLock());
    completed = op->CompleteLocked(error, bytes, /*signal=*/error == ERROR_SUCCESS);
  }
  if (completed) platform::GetTimeSource().Notify();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (done != nullptr) *done = bytes;
  return TRUE;
}

// One request on `device`, which the caller holds for its duration.
template <typename Call>
BOOL IssueOn(DeviceObject& device, LPOVERLAPPED overlapped, LPDWORD done, const Call& call) {
  if (done != nullptr) *done = 0;
  if (device.overlapped && overlapped != nullptr) {
    return IssueOverlapped(device, overlapped, done, call);
  }
  return IssueSynchronous(device, done, call);
}

// Any request: the device from its slot in the index, else from the handle
// table (referenced while the request runs). Out of line (the call passed
// by value, made only here), so that the commonest request's path below
// stays short.
template <typename Call>
[[gnu::noinline]] BOOL IssueAny(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD done,
                                const Call call) {
  {
    const PinnedDevice device(handle);
    if (device) return IssueOn(*device, overlapped, done, call);
  }
  const std::shared_ptr<DeviceObject> device = OpenDevice(handle);
  if (!device) return FALSE;
  return IssueOn(*device, overlapped, done, call);
}

// Issues one request. `done` receives the byte count of a request finished
// in the call. A request issued without an OVERLAPPED block on a handle
// that has a slot in the index is done inline; any other goes to IssueAny.
template <typename Call>
[[gnu::always_inline]] inline BOOL Issue(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD done,
                                         const Call& call) {
  if (overlapped == nullptr) {
    const PinnedDevice device(handle);
    if (device) {
      if (done != nullptr) *done = 0;
      return IssueSynchronous(*device, done, call);
    }
  }
  return IssueAny(handle, overlapped, done, call);
}

}  // namespace

platform::DeviceProvider* EffectiveProvider() {
  platform::DeviceProvider* p = provider.load();
  return p != nullptr ? p : &DefaultDeviceProvider();
}

// Takes the reference, so the device is released after the lock is.
void FinishDeviceClose(
    std::shared_ptr<DeviceObject> device) {  // NOLINT(performance-unnecessary-value-param)
  std::vector<std::shared_ptr<PendingOp>> kept;
  {
    std::lock_guard lock(KernelLock());
    device->closed = true;
  }
  // Completions the device makes here still fill the caller's blocks.
  try {
    device->device->CancelAll();
  } catch (...) {
    // What it did not cancel is detached below.
  }
  {
    std::lock_guard lock(KernelLock());
    for (auto& weak : device->pending) {
      if (auto op = weak.lock()) {
        op->DetachLocked();
        kept.push_back(std::move(op));
      }
    }
    device->pending.clear();
  }
  // `kept` and `device` are released here, outside the lock.
}

}  // namespace trbwin32

using trbwin32::ControlCall;
using trbwin32::DeviceObject;
using trbwin32::DrainServiceNotifications;
using trbwin32::EffectiveProvider;
using trbwin32::Guarded;
using trbwin32::HandleValue;
using trbwin32::IndexDeviceLocked;
using trbwin32::Issue;
using trbwin32::kDevicePrefix;
using trbwin32::KernelLock;
using trbwin32::OpenDevice;
using trbwin32::provider;
using trbwin32::ReadCall;

namespace platform {

WIN32_API void SetDeviceProvider(DeviceProvider* p) { provider.store(p); }

}  // namespace platform

extern "C" {

WIN32_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/,
                                    LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition,
                                    DWORD flags, HANDLE /*template_file*/) {
  if (name == nullptr || disposition < CREATE_NEW || disposition > 5 /* TRUNCATE_EXISTING */) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view path(name);
  platform::DeviceProvider* p = EffectiveProvider();
  if (!path.starts_with(kDevicePrefix) || path.size() == kDevicePrefix.size()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return Guarded<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::unique_ptr<platform::KernelDevice> kernel_device =
        p->Open(path.substr(kDevicePrefix.size()), access, &error);
    if (!kernel_device) {
      SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    auto device = std::make_shared<DeviceObject>();
    device->device = std::move(kernel_device);
    device->name = std::string(path.substr(kDevicePrefix.size()));
    device->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    device->signalled = true;  // nothing outstanding
    std::lock_guard lock(KernelLock());
    SetLastError(ERROR_SUCCESS);
    const HANDLE handle = InsertHandleLocked(device);
    device->handle = HandleValue(handle);
    IndexDeviceLocked(device);
    return handle;
  });
}

WIN32_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size,
                                      LPVOID out, DWORD out_size, LPDWORD returned,
                                      LPOVERLAPPED overlapped) {
  if ((in == nullptr && in_size != 0) || (out == nullptr && out_size != 0)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return Guarded<BOOL>(FALSE, [&] {
    return Issue(device, overlapped, returned, ControlCall{code, in, in_size, out, out_size});
  });
}

WIN32_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                               LPOVERLAPPED overlapped) {
  if (buffer == nullptr && size != 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return Guarded<BOOL>(FALSE, [&] {
    return Issue(file, overlapped, read, ReadCall{buffer, size});
  });
}

WIN32_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                          BOOL wait) {
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<DeviceObject> device = OpenDevice(file);
  if (!device) return FALSE;
  auto finished = [&] {
    DrainServiceNotifications();
    std::lock_guard lock(KernelLock());
    return overlapped->Internal != ERROR_IO_PENDING || device->closed;
  };
  if (!finished()) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    platform::GetTimeSource().WaitUntil(finished, platform::kWaitForever);
  }
  DWORD status;
  {
    std::lock_guard lock(KernelLock());
    status = static_cast<DWORD>(overlapped->Internal);
    if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  }
  if (status == ERROR_IO_PENDING) {  // the handle was closed under the wait
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  return TRUE;
}

WIN32_API BOOL WINAPI CancelIo(HANDLE file) {
  std::shared_ptr<DeviceObject> device = OpenDevice(file);
  if (!device) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    device->device->CancelAll();
    return TRUE;
  });
}

}  // extern "C"
