// The request path's view of open device handles: DeviceIoControl and
// ReadFile find their device here without the kernel lock and without
// touching a reference count.
//
// An open device gets a slot chosen by its handle value (unless another open
// device holds that slot). A thread about to use a slot first names it in its
// own record of pins (a plain store), then reads the slot. Closing a handle
// empties its slot and retires the device into a list that keeps it alive;
// a retired device is released once no thread's record names its slot, by
// the closing thread or, when a request was still using it, by that request
// as it finishes. The closing side's process-wide memory barrier (the
// membarrier system call) orders the two sides: either the reader sees the
// emptied slot, or the closer sees the reader's pin. Where that call is not
// available, both sides fence instead.
//
// A handle without a slot, or a thread whose records are all taken by
// nested requests, falls back to the handle table under the kernel lock.
// Either way the device stays alive while the request runs, as before:
// CloseHandle never waits for a request in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kernel_objects.h"

namespace trbwin32 {

// One thread's pins: the slots it is using, innermost request last.
struct ThreadPins {
  static constexpr int kDepth = 4;
  std::atomic<std::uint32_t> slot[kDepth] = {};  // slot index + 1; 0 free
  int depth = 0;                                 // only its own thread touches it
};

// A device held for one request: pinned in its slot, or referenced.
class DeviceRef {
 public:
  DeviceRef() = default;
  explicit DeviceRef(std::shared_ptr<DeviceObject> held)
      : device_(held.get()), held_(std::move(held)) {}
  DeviceRef(DeviceObject* device, ThreadPins* pins) : device_(device), pins_(pins) {}
  DeviceRef(DeviceRef&& other) noexcept
      : device_(other.device_), pins_(other.pins_), held_(std::move(other.held_)) {
    other.device_ = nullptr;
    other.pins_ = nullptr;
  }
  DeviceRef& operator=(DeviceRef&&) = delete;
  ~DeviceRef() {
    if (pins_ != nullptr) Unpin(pins_);
  }

  explicit operator bool() const { return device_ != nullptr; }
  DeviceObject* operator->() const { return device_; }
  DeviceObject& operator*() const { return *device_; }

 private:
  static void Unpin(ThreadPins* pins) noexcept;

  DeviceObject* device_ = nullptr;
  ThreadPins* pins_ = nullptr;
  std::shared_ptr<DeviceObject> held_;
};

// The device open under `handle`, pinned; empty when the handle has no slot
// (the caller then looks it up in the handle table).
DeviceRef PinDevice(HANDLE handle);

// With KernelLock() held, once `device->handle` is set: gives the device its
// slot when that is free. Never throws; a device left without a slot is only
// slower to reach.
void IndexDeviceLocked(const std::shared_ptr<DeviceObject>& device) noexcept;
// With KernelLock() held, as its handle is removed: empties the device's slot
// and retires it. True when it had a slot (ReclaimRetiredDevices must follow,
// without the lock).
bool RetireDeviceLocked(const DeviceObject& device) noexcept;
// Without the lock: releases the retired devices no request is using.
void ReclaimRetiredDevices() noexcept;

}  // namespace trbwin32
