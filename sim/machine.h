// The simulated PC: clock, I/O bus, interrupt lines, DMA requests and
// physical memory, with the cards plugged in. One machine lock serialises
// everything that touches the hardware state (port accesses, scheduled
// events, interrupt handlers).
//
// The clock receives the machine lock at construction and holds it while it
// runs events; the bus holds it around every access. Code outside the machine
// that touches card state directly (a test reading a card's observable
// output, a scenario changing an input) takes mutex() itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/clock.h"
#include "sim/io_bus.h"

namespace sim {

class Card;
struct CardJumpers;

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
  bool transferred = false;     // false: channel masked or not programmed; the byte is lost
  bool terminal_count = false;  // this byte ended the transfer (the count rolled over)
};
class DmaRequests {
 public:
  virtual ~DmaRequests() = default;
  virtual DmaCycle DeviceToMemory(int channel, std::uint8_t byte) = 0;
};

class Machine {
 public:
  explicit Machine(ClockMode mode = ClockMode::kVirtual);
  // Stops the clock (its real-time thread) before the cards go.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return clock_; }
  IoBus& bus() { return bus_; }
  std::recursive_mutex& mutex() { return mutex_; }

  // The controllers are installed by their models (not owned); until then
  // interrupt lines go nowhere and DMA requests transfer nothing.
  void set_interrupt_lines(InterruptLines* lines) { irq_ = lines; }
  void set_dma_requests(DmaRequests* dma) { dma_ = dma; }
  InterruptLines& interrupt_lines();
  DmaRequests& dma_requests();

  // Plugs a card into the bus at its base address (jumpers().base) and keeps
  // it for the machine's life (or until Unplug). A card whose range collides
  // with another is kept but not attached (the bus logs the conflict).
  Card& Plug(std::unique_ptr<Card> card);
  // MakeCard + Plug; null for an unknown board ID.
  Card* AddCard(std::uint32_t board_id, const CardJumpers& jumpers);
  // The card plugged at `base` (its base address, exactly), or null.
  Card* CardAt(std::uint16_t base) const;
  // Removes the card at `base` from the bus and destroys it.
  void Unplug(std::uint16_t base);
  const std::vector<std::unique_ptr<Card>>& cards() const { return cards_; }

 private:
  std::recursive_mutex mutex_;
  Clock clock_;
  IoBus bus_;
  InterruptLines* irq_ = nullptr;
  DmaRequests* dma_ = nullptr;
  std::vector<std::unique_ptr<Card>> cards_;
};

}  // namespace sim
