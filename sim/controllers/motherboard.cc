/*
 * Hooks the board's interrupt and DMA controllers into the machine for the board's lifetime,
 * holding the machine lock both times and unhooking before the members are destroyed.
 */
#include "sim/controllers/motherboard.h"

#include <mutex>

namespace sim {

Motherboard::Motherboard(Machine& machine, std::uint32_t memory_bytes)
    : machine_(machine), memory_(memory_bytes), dma_(memory_), linear_(memory_) {
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  machine_.set_interrupt_lines(&pic_);
  machine_.set_dma_requests(&dma_);
}

Motherboard::~Motherboard() {
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  machine_.set_interrupt_lines(nullptr);
  machine_.set_dma_requests(nullptr);
}

}  // namespace sim
