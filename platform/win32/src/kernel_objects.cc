/*
 * Maps handle values to shared kernel objects, maps event names to events, and finishes overlapped
 * operations. One state block holds both maps and the mutex that guards them, and functions ending
 * in Locked expect the caller to hold it already. The handle counter sits outside that lock
 * because registry keys draw values from it under their own mutex. A completion runs from
 * PendingOp::Complete through CompleteLocked to the time source, which is notified after the lock
 * is released.
 */
#include "kernel_objects.h"

#include <atomic>

#include "platform/time_source.h"

namespace trbwin32 {
namespace {

// The handle table owns its objects, while the name map holds weak references, so a name alone
// does not keep an event alive.
struct KernelState {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<KernelObject>> handles;
  std::unordered_map<std::string, std::weak_ptr<EventObject>> named_events;
};

// Never destroyed: devices may complete operations from their own threads
// while the process exits.
KernelState& State() {
  static KernelState* state = new KernelState;
  return *state;
}

std::atomic<std::uint32_t> next_handle{0};

}  // namespace

std::mutex& KernelLock() { return State().mutex; }

// Steps by 4 from 0, so the first value is 4; after 0x7FFFFFFC it wraps to 4 and skips 0. When
// another thread wins the exchange, `current` is reloaded and the step recomputed, so two callers
// never take the same step.
std::uint32_t NextHandleCandidate() {
  constexpr std::uint32_t kStep = 4;
  constexpr std::uint32_t kLast = 0x7FFFFFFCu;
  std::uint32_t current = next_handle.load(std::memory_order_relaxed);
  for (;;) {
    std::uint32_t next = current >= kLast ? kStep : current + kStep;
    if (next_handle.compare_exchange_weak(current, next, std::memory_order_relaxed)) return next;
  }
}

HANDLE InsertHandleLocked(std::shared_ptr<KernelObject> object) {
  auto& handles = State().handles;
  std::uint32_t value = NewHandleValue([&](std::uint32_t v) { return handles.count(v) != 0; });
  handles.emplace(value, std::move(object));
  return MakeHandle(value);
}

std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle) {
  std::uint32_t value = HandleValue(handle);
  if (value == 0) return nullptr;
  auto& handles = State().handles;
  auto it = handles.find(value);
  return it == handles.end() ? nullptr : it->second;
}

std::shared_ptr<EventObject> LookupEventLocked(HANDLE handle) {
  auto object = LookupHandleLocked(handle);
  if (!object || object->kind != ObjectKind::kEvent) return nullptr;
  return std::static_pointer_cast<EventObject>(object);
}

std::shared_ptr<DeviceObject> LookupDeviceLocked(HANDLE handle) {
  auto object = LookupHandleLocked(handle);
  if (!object || object->kind != ObjectKind::kDevice) return nullptr;
  return std::static_pointer_cast<DeviceObject>(object);
}

std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle) {
  std::uint32_t value = HandleValue(handle);
  if (value == 0) return nullptr;
  auto& handles = State().handles;
  auto it = handles.find(value);
  if (it == handles.end()) return nullptr;
  // Moved out before the erase, so that erasing cannot drop the last reference under the lock.
  std::shared_ptr<KernelObject> object = std::move(it->second);
  handles.erase(it);
  return object;
}

std::size_t HandleCountLocked(ObjectKind kind) {
  std::size_t n = 0;
  for (const auto& [value, object] : State().handles) n += object->kind == kind ? 1 : 0;
  return n;
}

// Null also when the entry remains but its event is gone.
std::shared_ptr<EventObject> FindNamedEventLocked(const std::string& name) {
  auto& named = State().named_events;
  auto it = named.find(name);
  if (it == named.end()) return nullptr;
  return it->second.lock();
}

void AddNamedEventLocked(const std::shared_ptr<EventObject>& event) {
  State().named_events[event->name] = event;
}

void RemoveNamedEventLocked(const std::string& name) { State().named_events.erase(name); }

void PendingOp::Complete(DWORD error, DWORD bytes) {
  // Keep the device alive across the lock so that its last reference never
  // drops while the lock is held.
  std::shared_ptr<DeviceObject> device = device_.lock();
  bool completed;
  {
    std::lock_guard lock(KernelLock());
    completed = CompleteLocked(error, bytes);
  }
  if (completed) platform::GetTimeSource().Notify();
}

// The first completion wins: later ones return false and leave the caller's block alone, which may
// have been reused by then.
bool PendingOp::CompleteLocked(DWORD error, DWORD bytes, bool signal) {
  if (done_) return false;
  done_ = true;
  if (overlapped_ != nullptr) {
    overlapped_->Internal = error;
    overlapped_->InternalHigh = bytes;
  }
  if (signal && event_) event_->signalled = true;
  if (auto device = device_.lock()) {
    if (signal && !device->closed) device->signalled = true;
  }
  overlapped_ = nullptr;
  event_.reset();
  return true;
}

// Setting `done_` makes a later CompleteLocked return false, so Complete sends no notification
// either.
void PendingOp::DetachLocked() {
  done_ = true;
  overlapped_ = nullptr;
  event_.reset();
}

}  // namespace trbwin32
