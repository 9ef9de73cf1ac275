// Events, waits and CloseHandle.
//
// A wait never sleeps on its own: it hands a `ready` test to the installed
// TimeSource, which calls it whenever something was notified or time moved.
// `ready` takes the kernel lock briefly and, when the wait is satisfied,
// consumes auto-reset events in the same critical section, so two waiters
// never both receive one SetEvent.
//
// Named events: OpenEventA asks the device provider first (the machine
// service's client answers with mirrors of the service's events); what is
// done to a mirror is passed on to its owner, and changes of this process's
// own named events go to the installed NamedEventObserver.
#include <array>
#include <atomic>

#include "device_index.h"
#include "kernel_objects.h"
#include "platform/named_events.h"
#include "platform/time_source.h"
#include "service_client_internal.h"

namespace trbwin32 {
namespace {

std::atomic<platform::NamedEventObserver*> named_event_observer{nullptr};

void ReportNamedEvent(const std::string& name, bool signalled) {
  if (name.empty()) return;
  if (platform::NamedEventObserver* observer = named_event_observer.load()) {
    observer->NamedEventChanged(name, signalled);
  }
}

// With the lock held: true when the wait is satisfied, then *result is set
// and auto-reset events are consumed.
bool TryAcquireLocked(
    const std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS>& objects, DWORD count,
    bool wait_all, DWORD* result) {
  auto consume = [](KernelObject& object) {
    if (object.kind == ObjectKind::kEvent && !static_cast<EventObject&>(object).manual_reset) {
      object.signalled = false;
    }
  };
  if (wait_all) {
    for (DWORD i = 0; i < count; ++i) {
      if (!objects[i]->signalled) return false;
    }
    for (DWORD i = 0; i < count; ++i) consume(*objects[i]);
    *result = WAIT_OBJECT_0;
    return true;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->signalled) {
      consume(*objects[i]);
      *result = WAIT_OBJECT_0 + i;
      return true;
    }
  }
  return false;
}

DWORD Wait(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The references keep the objects alive for the wait, even if another
  // thread closes a handle meanwhile; they are dropped outside the lock.
  std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> objects;
  DWORD result = WAIT_TIMEOUT;
  bool ready_now = false;
  DrainServiceNotifications();
  {
    std::lock_guard lock(KernelLock());
    for (DWORD i = 0; i < count; ++i) {
      objects[i] = LookupHandleLocked(handles[i]);
      if (!objects[i]) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
    }
    ready_now = TryAcquireLocked(objects, count, wait_all, &result);
  }
  if (ready_now) return result;

  auto ready = [&] {
    DrainServiceNotifications();
    std::lock_guard lock(KernelLock());
    return TryAcquireLocked(objects, count, wait_all, &result);
  };
  // A zero time-out still goes to the time source: a virtual clock runs
  // whatever is due now, so a polling loop sees the machine move on.
  std::uint64_t timeout_ns = milliseconds == INFINITE
                                 ? platform::kWaitForever
                                 : static_cast<std::uint64_t>(milliseconds) * 1000000u;
  if (!platform::GetTimeSource().WaitUntil(ready, timeout_ns)) return WAIT_TIMEOUT;
  return result;
}

HANDLE NewEventHandle(bool manual_reset, bool initial_state, const char* name) {
  std::string event_name = name != nullptr ? name : "";
  std::lock_guard lock(KernelLock());
  if (!event_name.empty()) {
    if (auto existing = FindNamedEventLocked(event_name)) {
      HANDLE handle = InsertHandleLocked(existing);
      ++existing->handle_count;
      SetLastError(ERROR_ALREADY_EXISTS);
      return handle;
    }
  }
  auto event = std::make_shared<EventObject>(manual_reset, event_name);
  event->signalled = initial_state;
  HANDLE handle = InsertHandleLocked(event);
  event->handle_count = 1;
  if (!event_name.empty()) AddNamedEventLocked(event);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace trbwin32

using trbwin32::DeviceObject;
using trbwin32::EffectiveProvider;
using trbwin32::EventObject;
using trbwin32::FindNamedEventLocked;
using trbwin32::Guarded;
using trbwin32::KernelLock;
using trbwin32::KernelObject;
using trbwin32::LookupEventLocked;
using trbwin32::named_event_observer;
using trbwin32::NewEventHandle;
using trbwin32::ObjectKind;
using trbwin32::ReclaimRetiredDevices;
using trbwin32::RemoteEvent;
using trbwin32::RemoveHandleLocked;
using trbwin32::RemoveNamedEventLocked;
using trbwin32::ReportNamedEvent;
using trbwin32::RetireDeviceLocked;
using trbwin32::Wait;

extern "C" {

WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*security*/, BOOL manual_reset,
                                     BOOL initial_state, LPCSTR name) {
  return Guarded<HANDLE>(
      nullptr, [&] { return NewEventHandle(manual_reset != FALSE, initial_state != FALSE, name); });
}

WIN32_API HANDLE WINAPI OpenEventA(DWORD /*access*/, BOOL /*inherit*/, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Guarded<HANDLE>(nullptr, [&]() -> HANDLE {
    std::string event_name = name;
    HANDLE remote = nullptr;
    if (!event_name.empty() && EffectiveProvider()->OpenEvent(event_name, &remote)) {
      SetLastError(ERROR_SUCCESS);
      return remote;
    }
    std::lock_guard lock(KernelLock());
    auto event = event_name.empty() ? nullptr : FindNamedEventLocked(event_name);
    if (!event) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    HANDLE handle = InsertHandleLocked(event);
    ++event->handle_count;
    return handle;
  });
}

WIN32_API BOOL WINAPI SetEvent(HANDLE handle) {
  std::shared_ptr<EventObject> event;
  std::shared_ptr<RemoteEvent> remote;
  {
    std::lock_guard lock(KernelLock());
    event = LookupEventLocked(handle);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    event->signalled = true;
    remote = event->remote;
  }
  if (remote) remote->Set();
  ReportNamedEvent(event->name, true);
  platform::GetTimeSource().Notify();
  return TRUE;
}

WIN32_API BOOL WINAPI ResetEvent(HANDLE handle) {
  std::shared_ptr<EventObject> event;
  std::shared_ptr<RemoteEvent> remote;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(KernelLock());
    event = LookupEventLocked(handle);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    event->signalled = false;
    remote = event->remote;
    generation = event->generation;
  }
  if (remote) remote->Reset(generation);
  ReportNamedEvent(event->name, false);
  return TRUE;
}

WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return Guarded<DWORD>(WAIT_FAILED, [&] { return Wait(1, &handle, false, milliseconds); });
}

WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                              DWORD milliseconds) {
  return Guarded<DWORD>(WAIT_FAILED,
                        [&] { return Wait(count, handles, wait_all != FALSE, milliseconds); });
}

WIN32_API BOOL WINAPI CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  std::shared_ptr<RemoteEvent> closed_remote;
  bool retired = false;
  {
    std::lock_guard lock(KernelLock());
    object = RemoveHandleLocked(handle);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (object->kind == ObjectKind::kDevice) {
      retired = RetireDeviceLocked(static_cast<const DeviceObject&>(*object));
    }
    if (object->kind == ObjectKind::kEvent) {
      auto& event = static_cast<EventObject&>(*object);
      if (--event.handle_count == 0 && !event.name.empty() &&
          FindNamedEventLocked(event.name).get() == &event) {
        RemoveNamedEventLocked(event.name);
      }
      if (event.handle_count == 0) closed_remote = event.remote;
    }
  }
  if (closed_remote) closed_remote->Closed();
  if (object->kind == ObjectKind::kDevice) {
    FinishDeviceClose(std::static_pointer_cast<DeviceObject>(std::move(object)));
  }
  // Requests still running on the device keep it; the last of them
  // releases it.
  if (retired) ReclaimRetiredDevices();
  return TRUE;
}

}  // extern "C"

namespace platform {

WIN32_API void SetNamedEventObserver(NamedEventObserver* observer) {
  named_event_observer.store(observer);
}

WIN32_API bool NamedEventState(const std::string& name, bool* signalled) {
  std::lock_guard lock(KernelLock());
  std::shared_ptr<EventObject> event = FindNamedEventLocked(name);
  if (!event) return false;
  *signalled = event->signalled;
  return true;
}

}  // namespace platform
