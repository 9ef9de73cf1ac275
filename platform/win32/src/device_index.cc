// The lock-free index of open devices (see device_index.h).
#include "device_index.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace trbwin32 {

namespace device_index {

constinit std::atomic<DeviceObject*> slots[kSlots] = {};
constinit std::atomic<std::uint32_t> retired_in_slot[kSlots] = {};
constinit std::atomic<bool> barrier_registered{false};
constinit thread_local ThreadPins* thread_pins [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace device_index

namespace {

using device_index::barrier_registered;
using device_index::kSlots;
using device_index::retired_in_slot;
using device_index::SlotOf;
using device_index::slots;
using device_index::thread_pins;

struct Retired {
  std::uint64_t sequence;
  std::uint32_t slot;
  std::shared_ptr<DeviceObject> device;
};

// Kernel lock. Never destroyed: requests may run on other threads while the
// process exits.
struct IndexState {
  std::shared_ptr<DeviceObject> owners[kSlots];  // what `slots` point to
  std::size_t indexed = 0;                       // slots taken
  std::vector<Retired> retired;                  // room for every indexed device
  std::uint64_t retire_sequence = 0;
  std::vector<ThreadPins*> threads;  // every thread's pins
};

IndexState& State() {
  static auto* state = new IndexState;
  return *state;
}

// Every thread of the process passes a full memory barrier: what it stored
// before is visible to the caller, and what the caller stored before is
// visible to its later loads.
void ProcessBarrier() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (barrier_registered.load(std::memory_order_relaxed)) {
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  }
}

void RegisterBarrierOnce() {
  static const bool kRegistered = [] {
    const bool ok = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    // The first device gets its slot after this store; a reader that still
    // saw false fences, which is never wrong.
    if (ok) barrier_registered.store(true, std::memory_order_relaxed);
    return ok;
  }();
  (void)kRegistered;
}

thread_local bool thread_exited = false;

// Takes the thread's pins out of the list as the thread ends.
struct PinsRegistration {
  ThreadPins* pins = nullptr;
  ~PinsRegistration() {
    thread_exited = true;
    thread_pins = nullptr;
    if (pins == nullptr) return;
    {
      std::lock_guard lock(KernelLock());
      std::erase(State().threads, pins);
    }
    delete pins;
  }
};
thread_local PinsRegistration registration;

bool PinnedLocked(std::uint32_t slot) {
  for (const ThreadPins* pins : State().threads) {
    for (const auto& pin : pins->slot) {
      if (pin.load(std::memory_order_acquire) == slot + 1) return true;
    }
  }
  return false;
}

}  // namespace

ThreadPins* device_index::RegisterThread() noexcept {
  if (thread_exited) return nullptr;
  try {
    auto pins = std::make_unique<ThreadPins>();
    {
      std::lock_guard lock(KernelLock());
      State().threads.push_back(pins.get());
    }
    registration.pins = pins.get();
    thread_pins = pins.release();
    return thread_pins;
  } catch (...) {
    return nullptr;
  }
}

void IndexDeviceLocked(const std::shared_ptr<DeviceObject>& device) noexcept {
  RegisterBarrierOnce();
  IndexState& state = State();
  const std::uint32_t slot = SlotOf(device->handle);
  if (slots[slot].load(std::memory_order_relaxed) != nullptr) return;
  try {
    // Retiring must not allocate: keep room for every device that has a slot
    // besides those retired already.
    state.retired.reserve(state.indexed + state.retired.size() + 1);
  } catch (...) {
    return;
  }
  ++state.indexed;
  state.owners[slot] = device;
  slots[slot].store(device.get(), std::memory_order_release);
}

bool RetireDeviceLocked(const DeviceObject& device) noexcept {
  IndexState& state = State();
  const std::uint32_t slot = SlotOf(device.handle);
  if (slots[slot].load(std::memory_order_relaxed) != &device) return false;
  slots[slot].store(nullptr, std::memory_order_release);
  --state.indexed;
  state.retired.push_back(Retired{++state.retire_sequence, slot, std::move(state.owners[slot])});
  retired_in_slot[slot].fetch_add(1, std::memory_order_relaxed);
  return true;
}

void ReclaimRetiredDevices() noexcept {
  std::uint64_t limit;
  {
    std::lock_guard lock(KernelLock());
    if (State().retired.empty()) return;
    // The slots of these are empty now; the barrier makes that visible
    // before the pins are read.
    limit = State().retire_sequence;
  }
  ProcessBarrier();
  for (;;) {
    std::shared_ptr<DeviceObject> released;  // dropped outside the lock
    {
      std::lock_guard lock(KernelLock());
      auto& retired = State().retired;
      auto it = std::find_if(retired.begin(), retired.end(), [&](const Retired& r) {
        return r.sequence <= limit && !PinnedLocked(r.slot);
      });
      if (it == retired.end()) return;
      released = std::move(it->device);
      retired_in_slot[it->slot].fetch_sub(1, std::memory_order_relaxed);
      retired.erase(it);
    }
  }
}

}  // namespace trbwin32
