// A TRB card on the simulated bus: its registers (IoDevice), its inputs from
// the outside world and its observable outputs. The nine models live in
// sim/cards/ and are made by MakeCard from their board ID.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/io_bus.h"
#include "sim/signal.h"

namespace sim {

class Machine;

// Settings made on the card itself (its jumpers and switches).
struct CardJumpers {
  std::uint16_t base = 0x300;  // I/O base address
  int irq = 5;                 // interrupt line; 0 for none
  int irq2 = 0;                // second interrupt line (TRB-640)
  int dma = 3;                 // DMA channel (analog input cards); 0 for none
  int pacer_clock_mhz = 10;    // pacer crystal, 1 or 10 (analog input cards)
};

class Card : public IoDevice {
 public:
  ~Card() override = default;

  virtual std::uint32_t board_id() const = 0;
  // Number of I/O addresses the card decodes from its base.
  virtual std::uint16_t io_port_count() const = 0;
  const CardJumpers& jumpers() const { return jumpers_; }

  // Inputs (not owned; null leaves the input open). Channels, counters and
  // ports the card does not have are ignored.
  virtual void SetAnalogInput(int channel, AnalogSignal* signal) {}
  virtual void SetCounterClock(int counter, PulseSignal* signal) {}
  virtual void SetDigitalInput(int port, DigitalSignal* signal) {}

  // Observable outputs.
  virtual double AnalogOutputVolts(int channel) const { return 0.0; }
  virtual double AnalogOutputMilliamps(int channel) const { return 0.0; }
  // The latched value of a digital output port; none for a port the card
  // does not drive.
  virtual std::optional<std::uint8_t> DigitalOutput(int port) const { return std::nullopt; }
  virtual bool CounterOut(int counter) const { return false; }

 protected:
  explicit Card(const CardJumpers& jumpers) : jumpers_(jumpers) {}

 private:
  CardJumpers jumpers_;
};

// Makes the model of `board_id` (55, 56, 90, 109, 110, 127, 147, 148, 177),
// wired to `machine` (clock, interrupt lines, DMA); null for an unknown ID.
// The caller plugs it into the bus at jumpers.base.
std::unique_ptr<Card> MakeCard(std::uint32_t board_id, Machine& machine,
                               const CardJumpers& jumpers);

}  // namespace sim
