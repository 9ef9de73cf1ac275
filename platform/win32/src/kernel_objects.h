// The kernel objects behind HANDLE values: events and open devices, the
// handle table that names them, and the one lock that guards all of their
// state (handle table, event states, the event namespace, overlapped
// operations, global memory blocks).
//
// Lock rule: KernelLock() is only ever held for short bookkeeping. Nothing
// calls out while holding it: not into a KernelDevice or DeviceProvider, not
// into the TimeSource, and no shared_ptr<DeviceObject> may drop its last
// reference under it (a device's destructor may complete operations, which
// takes the lock). Devices may therefore complete operations from any
// thread, including from inside Control()/Read() and from a virtual clock
// running inside a wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel_device.h"
#include "win32/kernel.h"

namespace trbwin32 {

enum class ObjectKind { kEvent, kDevice, kTransaction };

struct KernelObject {
  explicit KernelObject(ObjectKind k) : kind(k) {}
  virtual ~KernelObject() = default;
  const ObjectKind kind;
  // Waitable state; a device is signalled when its last operation completed.
  bool signalled = false;
};

// An event that another process owns (the machine service's named events):
// this process holds a mirror, which the owner's notifications set and
// reset; what this process does to the mirror is passed on to the owner.
// Called without the kernel lock held.
class RemoteEvent {
 public:
  virtual ~RemoteEvent() = default;
  virtual void Set() = 0;
  // `generation`: of the last set this process saw (EventObject::generation).
  virtual void Reset(std::uint64_t generation) = 0;
  // The last handle of the mirror was closed.
  virtual void Closed() = 0;
};

struct EventObject final : KernelObject {
  EventObject(bool manual, std::string event_name)
      : KernelObject(ObjectKind::kEvent), manual_reset(manual), name(std::move(event_name)) {}
  const bool manual_reset;
  const std::string name;  // empty: unnamed (mirrors are unnamed here)
  int handle_count = 0;    // the name lives while this is above 0
  // Mirrors only: the owner's side, and the last set received from it.
  std::shared_ptr<RemoteEvent> remote;
  std::uint64_t generation = 0;
};

class PendingOp;

struct DeviceObject final : KernelObject, std::enable_shared_from_this<DeviceObject> {
  DeviceObject() : KernelObject(ObjectKind::kDevice) {}
  std::unique_ptr<platform::KernelDevice> device;  // set once, before publication
  std::uint32_t handle = 0;                        // its handle value, likewise
  std::string name;
  bool overlapped = false;  // opened with FILE_FLAG_OVERLAPPED
  bool closed = false;      // CloseHandle has begun; no new operations
  std::vector<std::weak_ptr<PendingOp>> pending;
};

// An overlapped operation the device kept. Completion writes the caller's
// OVERLAPPED only while the operation is still attached to an open handle.
class PendingOp final : public platform::PendingIo {
 public:
  PendingOp(std::weak_ptr<DeviceObject> device, OVERLAPPED* overlapped,
            std::shared_ptr<EventObject> event)
      : device_(std::move(device)), overlapped_(overlapped), event_(std::move(event)) {}

  void Complete(DWORD error, DWORD bytes) override;

  // With KernelLock() held: fills the block and, with `signal`, sets the
  // event and the device's waitable state. False when it was already
  // completed.
  bool CompleteLocked(DWORD error, DWORD bytes, bool signal = true);
  // With KernelLock() held: forgets the caller's OVERLAPPED and event; a
  // later completion changes nothing.
  void DetachLocked();
  bool done_locked() const { return done_; }

 private:
  std::weak_ptr<DeviceObject> device_;
  OVERLAPPED* overlapped_;
  std::shared_ptr<EventObject> event_;
  bool done_ = false;
};

std::mutex& KernelLock();

// Handle table, all with KernelLock() held.
HANDLE InsertHandleLocked(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle);
std::shared_ptr<EventObject> LookupEventLocked(HANDLE handle);
std::shared_ptr<DeviceObject> LookupDeviceLocked(HANDLE handle);
// Removes the entry and hands its object to the caller (who must drop it
// outside the lock).
std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle);
std::size_t HandleCountLocked(ObjectKind kind);
std::size_t GlobalBlockCountLocked();

// CloseHandle of a device whose entry was already removed from the table:
// cancels its operations, detaches what is left. Called without the lock.
void FinishDeviceClose(std::shared_ptr<DeviceObject> device);

// The event namespace, with KernelLock() held.
std::shared_ptr<EventObject> FindNamedEventLocked(const std::string& name);
void AddNamedEventLocked(const std::shared_ptr<EventObject>& event);
void RemoveNamedEventLocked(const std::string& name);

// A fresh handle value shared by every handle kind of this layer (kernel
// objects, global memory, registry keys), so no two live handles of any kind
// are equal: a multiple of 4 in [4, 0x7FFFFFFC], which fits a 32-bit record
// field and never equals a predefined registry key or INVALID_HANDLE_VALUE.
// Values are not reused until the counter wraps; `in_use` rejects values
// still taken after a wrap.
template <typename InUse>
std::uint32_t NewHandleValue(InUse in_use);
std::uint32_t NextHandleCandidate();

template <typename InUse>
std::uint32_t NewHandleValue(InUse in_use) {
  for (;;) {
    std::uint32_t v = NextHandleCandidate();
    if (!in_use(v)) return v;
  }
}

// The 32-bit value of a handle, or 0 when it cannot be one of ours.
inline std::uint32_t HandleValue(const void* handle) {
  auto v = reinterpret_cast<std::uintptr_t>(handle);
  if (v == 0 || v > 0xFFFFFFFFu) return 0;
  return static_cast<std::uint32_t>(v);
}
inline HANDLE MakeHandle(std::uint32_t value) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// Runs `body`; anything thrown (memory exhaustion) becomes `failure` with
// ERROR_NOT_ENOUGH_MEMORY, so nothing crosses the C interface.
template <typename R, typename Body>
R Guarded(R failure, Body&& body) {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

}  // namespace trbwin32
