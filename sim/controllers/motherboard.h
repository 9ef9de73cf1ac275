// The PC around the cards, as the 9x driver's platform needs it: the
// interrupt controller, the DMA controller, physical memory below 16 MB and
// the linear address space. Building one installs its controllers in the
// machine, so the cards' interrupt lines and DMA requests reach them; the
// destructor takes them out again.
#pragma once

#include <cstdint>

#include "sim/controllers/dma_controller.h"
#include "sim/controllers/interrupt_controller.h"
#include "sim/controllers/linear_space.h"
#include "sim/controllers/physical_memory.h"
#include "sim/machine.h"

namespace sim {

class Motherboard {
 public:
  explicit Motherboard(Machine& machine,
                       std::uint32_t memory_bytes = PhysicalMemory::kDefaultBytes);
  ~Motherboard();
  Motherboard(const Motherboard&) = delete;
  Motherboard& operator=(const Motherboard&) = delete;

  Machine& machine() { return machine_; }
  InterruptController& pic() { return pic_; }
  DmaController& dma() { return dma_; }
  PhysicalMemory& memory() { return memory_; }
  LinearSpace& linear() { return linear_; }

 private:
  Machine& machine_;
  PhysicalMemory memory_;
  InterruptController pic_;
  DmaController dma_;
  LinearSpace linear_;
};

}  // namespace sim
