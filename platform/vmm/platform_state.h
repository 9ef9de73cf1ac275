// Inside the platform: the state the services share. Only the service
// sources of this folder include it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/vmm/device.h"
#include "platform/vmm/platform.h"
#include "platform/vmm/vdmad.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vpicd.h"
#include "sim/clock.h"
#include "sim/machine.h"

namespace vmm {

// The machine lock around a service: taken, unless the calling thread is
// running one of the machine's events (an interrupt handler called from a
// conversion end), which holds it already.
class MachineLock {
 public:
  explicit MachineLock(sim::Machine& machine) {
    sim::Clock& clock = machine.clock();
    if (&clock.event_lock() == &machine.mutex() && clock.InEvent()) return;
    lock_ = std::unique_lock<std::recursive_mutex>(machine.mutex());
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

struct Platform::State {
  explicit State(sim::Motherboard& b) : board(b) {}

  sim::Motherboard& board;

  // Nesting of ring-0 activity (interrupts, requests, global events). Global
  // events run when it returns to 0.
  int ring0_depth = 0;
  void EnterRing0() { ++ring0_depth; }
  void LeaveRing0();

  // The processor's interrupt entry.
  void HardwareInterrupt(int irq);

  // --- VPICD ---
  struct IrqHook {
    IRQHANDLE handle;
    VpicdIrqDescriptor descriptor;
  };
  std::array<std::vector<IrqHook>, 16> irq_hooks;
  std::uint32_t next_irq_serial = 1;
  std::array<std::uint64_t, 16> reflected{};
  // The line and hook of a live handle; false when none.
  bool FindIrq(IRQHANDLE handle, int* irq) const;

  // --- VDMAD ---
  struct DmaChannelState {
    bool virtualized = false;
    std::uint8_t buffer_id = 0;
    bool pages_locked = false;
    std::uint32_t region_linear = 0;
    std::uint32_t region_size = 0;
    std::uint32_t physical_address = 0;
  };
  std::array<DmaChannelState, 8> dma;
  // The channel a handle names, or -1.
  static int DmaChannelOf(DMAHANDLE handle);

  // --- Pages ---
  struct Block {
    std::uint32_t first_physical_page;
    std::uint32_t page_count;
    std::uint32_t linear;
  };
  std::map<MEMHANDLE, Block> blocks;
  MEMHANDLE next_memory_handle = 0xC2000010u;

  // --- Global events ---
  struct GlobalEvent {
    EVENTHANDLE handle;
    GlobalEventProc proc;
    void* reference_data;
  };
  std::deque<GlobalEvent> global_events;
  EVENTHANDLE next_event_handle = 0xC3000010u;
  sim::EventId flush_event = 0;  // a machine event that runs them, when pending
  std::uint64_t global_events_run = 0;

  // --- Devices ---
  std::vector<const DeviceDescriptor*> loaded;
};

}  // namespace vmm
