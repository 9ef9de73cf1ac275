// The 9x platform over a simulated PC: the VMM, VPICD, VDMAD and VWIN32
// services of this folder act on the machine and motherboard of the one
// installed Platform.
//
// Typical set-up (tests, the simulated kernel device):
//
//   sim::Machine machine;
//   sim::Motherboard board(machine);        // interrupt and DMA controllers, memory
//   vmm::Platform platform(board);          // installs itself
//   vmm::LoadDevice(qeltrbs::kDeviceDescriptor);
//   ... plug cards into machine.bus() ...
//
// The platform takes the interrupt controller's processor entry: an
// acknowledged interrupt runs the hooked routines (vpicd.h), then the global
// events they scheduled (vmm_services.h).
//
// A Win32 client of a driver maps its buffers into the linear address space
// with MapClientBuffer to get the 32-bit addresses it puts in its requests,
// and hands its events over with OpenVxDHandle (vwin32.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vmm/vmm_types.h"
#include "sim/controllers/motherboard.h"

namespace vmm {

class Platform {
 public:
  // Installs this platform as the current one. Only one Platform may exist at
  // a time; a second one replaces the first as current until it goes.
  explicit Platform(sim::Motherboard& board);
  // Uninstalls: the interrupt entry is taken off the controller, scheduled
  // global events are dropped, loaded devices are forgotten (not sent Exit).
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The installed platform, or null.
  static Platform* Current() { return installed.load(); }

  sim::Motherboard& board();
  sim::Machine& machine();
  // What the port and memory services reach on every access.
  sim::IoBus& bus() { return *bus_; }
  sim::LinearSpace& linear() { return *linear_; }

  // --- The Win32 client's memory -----------------------------------------------
  // Maps `bytes` of the client's memory at `host` into the linear address
  // space; returns the 32-bit address of `host` there (0 on failure).
  std::uint32_t MapClientBuffer(void* host, std::size_t bytes);
  // Removes a mapping; false while the driver holds pages of it locked.
  bool UnmapClientBuffer(std::uint32_t linear);

  // --- Inspection ---------------------------------------------------------------
  // Interrupts of `irq` that no hooked routine claimed (given to the virtual
  // machine's default handler, which ends them).
  std::uint64_t reflected_interrupts(int irq) const;
  bool IrqHooked(int irq) const;
  bool DmaChannelVirtualized(int channel) const;
  // Blocks from _PageAllocate not yet freed.
  std::size_t allocated_blocks() const;
  std::uint64_t global_events_run() const;

  struct State;
  State& state() { return *state_; }

 private:
  static std::atomic<Platform*> installed;  // the current platform

  std::unique_ptr<State> state_;
  Platform* previous_;
  sim::IoBus* const bus_;
  sim::LinearSpace* const linear_;
};

}  // namespace vmm
