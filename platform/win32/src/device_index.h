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

// The index itself, read inline by every request (see PinnedDevice); written
// in device_index.cc only.
namespace device_index {

inline constexpr std::uint32_t kSlots = 1024;

inline std::uint32_t SlotOf(std::uint32_t handle_value) {
  return (handle_value >> 2) & (kSlots - 1);
}

// The device in each slot, or null. Written under the kernel lock.
extern constinit std::atomic<DeviceObject*> slots[kSlots];
// Devices retired from each slot and not yet released: a reader leaving a
// slot looks here, so that a device kept by a long request elsewhere costs
// nothing to the requests on other slots.
extern constinit std::atomic<std::uint32_t> retired_in_slot[kSlots];
// Set once the process is registered for expedited membarrier: readers then
// need no fence of their own.
extern constinit std::atomic<bool> barrier_registered;

// The calling thread's pins, null before its first request. In the static
// TLS block (initial-exec): one load from the thread pointer instead of a
// call to __tls_get_addr on every request. The library's thread-locals take
// a few dozen bytes, well within what the loader keeps in that block for
// libraries opened later (Python's ctypes opens this one with dlopen).
extern constinit thread_local ThreadPins* thread_pins [[gnu::tls_model("initial-exec")]];

// Makes the calling thread's pins at its first request; null when that
// cannot be done (no memory, or the thread is ending).
ThreadPins* RegisterThread() noexcept;

// Orders a reader's store to its pin before its next load (and its unpin
// before its look at retired_in_slot) against a closer's process barrier.
inline void ReaderFence() {
  if (barrier_registered.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

}  // namespace device_index

// Without the lock: releases the retired devices no request is using.
void ReclaimRetiredDevices() noexcept;

// The device open under a handle, pinned in its slot for the life of this
// object (one request). Empty when the handle has no slot, or the thread's
// pins are all taken: the caller then looks the handle up in the handle
// table.
class PinnedDevice {
 public:
  explicit PinnedDevice(HANDLE handle) noexcept {
    const std::uint32_t value = HandleValue(handle);
    if (value == 0) return;
    ThreadPins* pins = device_index::thread_pins;
    if (pins == nullptr && (pins = device_index::RegisterThread()) == nullptr) return;
    if (pins->depth == ThreadPins::kDepth) return;
    slot_ = device_index::SlotOf(value);
    pins->slot[pins->depth].store(slot_ + 1, std::memory_order_relaxed);
    ++pins->depth;
    pins_ = pins;
    device_index::ReaderFence();
    DeviceObject* device = device_index::slots[slot_].load(std::memory_order_acquire);
    // Whatever is in the slot stays alive while it is pinned, so its handle
    // can be compared even if it is being closed.
    if (device != nullptr && device->handle == value) device_ = device;
  }
  ~PinnedDevice() {
    if (pins_ == nullptr) return;
    --pins_->depth;
    pins_->slot[pins_->depth].store(0, std::memory_order_release);
    device_index::ReaderFence();
    // A close that saw this pin left its device for the last user to release.
    if (device_index::retired_in_slot[slot_].load(std::memory_order_relaxed) != 0) {
      ReclaimRetiredDevices();
    }
  }
  PinnedDevice(const PinnedDevice&) = delete;
  PinnedDevice& operator=(const PinnedDevice&) = delete;

  explicit operator bool() const { return device_ != nullptr; }
  DeviceObject& operator*() const { return *device_; }

 private:
  DeviceObject* device_ = nullptr;
  ThreadPins* pins_ = nullptr;  // set while pinned
  std::uint32_t slot_ = 0;
};

// With KernelLock() held, once `device->handle` is set: gives the device its
// slot when that is free. Never throws; a device left without a slot is only
// slower to reach.
void IndexDeviceLocked(const std::shared_ptr<DeviceObject>& device) noexcept;
// With KernelLock() held, as its handle is removed: empties the device's slot
// and retires it. True when it had a slot (ReclaimRetiredDevices must follow,
// without the lock).
bool RetireDeviceLocked(const DeviceObject& device) noexcept;

}  // namespace trbwin32
