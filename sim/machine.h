// The simulated PC: clock, I/O bus, interrupt lines, DMA requests and
// physical memory, with the cards plugged in. One machine lock serialises
// everything that touches the hardware state (port accesses, scheduled
// events, interrupt handlers).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/clock.h"
#include "sim/io_bus.h"

namespace sim {

// The ISA interrupt request lines, as the cards drive them. The interrupt
// controller model implements it; a machine without one ignores the lines.
class InterruptLines {
 public:
  virtual ~InterruptLines() = default;
  // Level of line `irq` (0-15) driven by a card.
  virtual void SetLine(int irq, bool asserted) = 0;
};

// A card's DMA request: one byte from the device to memory on `channel`.
struct DmaCycle {
  bool transferred = false;    // false: channel masked or not programmed; the byte is lost
  bool terminal_count = false; // this byte ended the transfer (the count rolled over)
};
class DmaRequests {
 public:
  virtual ~DmaRequests() = default;
  virtual DmaCycle DeviceToMemory(int channel, std::uint8_t byte) = 0;
};

class Machine {
 public:
  explicit Machine(ClockMode mode = ClockMode::kVirtual);
  ~Machine();

  Clock& clock() { return clock_; }
  IoBus& bus() { return bus_; }
  std::recursive_mutex& mutex() { return mutex_; }

  // The controllers are installed by their models (not owned); until then
  // interrupt lines go nowhere and DMA requests transfer nothing.
  void set_interrupt_lines(InterruptLines* lines) { irq_ = lines; }
  void set_dma_requests(DmaRequests* dma) { dma_ = dma; }
  InterruptLines& interrupt_lines();
  DmaRequests& dma_requests();

 private:
  std::recursive_mutex mutex_;
  Clock clock_;
  IoBus bus_;
  InterruptLines* irq_ = nullptr;
  DmaRequests* dma_ = nullptr;
};

}  // namespace sim
