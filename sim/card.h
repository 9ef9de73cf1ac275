// A TRB card on the simulated bus: its registers (IoDevice), its inputs from
// the outside world and its observable outputs. The nine models live in
// sim/cards/ and are made by MakeCard from their board ID; each documents its
// register map and the bits it defines at the top of its file.
//
// Threading: the bus calls In/Out with the machine lock held and the card's
// own scheduled events run with it held too. The input setters and the
// observers below take the lock themselves (they may be called from any
// thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/io_bus.h"
#include "sim/signal.h"

namespace sim {

class Machine;

// The setting of one analog output channel, made with jumpers on the card
// (TRB-610 both channels, TRB-623 channel 0).
struct AoJumpers {
  // Internal reference: (high, low) is one of the card's ranges (10/-10,
  // 5/-5, 2.5/-2.5, 10/0, 5/0). External reference: high is the reference
  // voltage and low is 0 (0 to VREF) or -high (+/- VREF).
  bool external_reference = false;
  double high = 5.0;
  double low = 0.0;
  // TRB-610: the channel drives a 4-20 mA current loop instead of a voltage.
  bool current_loop = false;
};

// Settings made on the card itself (its jumpers and switches).
struct CardJumpers {
  std::uint16_t base = 0x300;  // I/O base address
  // Interrupt line; 0 for none. The analog input cards select their level in
  // the control register instead and ignore this.
  int irq = 5;
  int irq2 = 0;               // second interrupt line (TRB-640)
  int dma = 3;                // DMA channel (analog input cards); 0 for none
  int pacer_clock_mhz = 10;   // pacer crystal, 1 or 10 (analog input cards)
  bool differential = false;  // analog input cards: 8 differential inputs instead of 16
  bool sync_ao = false;       // TRB-610: outputs update together on a write to offset 4
  std::array<AoJumpers, 2> ao{};
};

// A digital source that can tell when its level next changes. The digital
// cards ask for it (dynamic_cast on the DigitalSignal they are given) to raise
// their input interrupts on time; an input without it is sampled only when
// the port is read or Card::InputsChanged() is called.
class DigitalEdges {
 public:
  virtual ~DigitalEdges() = default;
  // The first time strictly after `after` at which Level() changes, if any.
  virtual std::optional<Nanos> NextChange(Nanos after) = 0;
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
  // The external trigger input of the analog input cards (conversions start
  // on its rising edges when the external trigger is selected).
  virtual void SetExternalTrigger(PulseSignal* signal) {}
  // An input without DigitalEdges changed: re-evaluate what depends on it
  // (input interrupts).
  virtual void InputsChanged() {}

  // Observable outputs.
  virtual double AnalogOutputVolts(int /*channel*/) const { return 0.0; }
  virtual double AnalogOutputMilliamps(int /*channel*/) const { return 0.0; }
  // The latched value of a digital output port; none for a port the card
  // does not drive.
  virtual std::optional<std::uint8_t> DigitalOutput(int /*port*/) const { return std::nullopt; }
  virtual bool CounterOut(int /*counter*/) const { return false; }

 protected:
  explicit Card(const CardJumpers& jumpers) : jumpers_(jumpers) {}

 private:
  CardJumpers jumpers_;
};

// Makes the model of `board_id` from its row (sim/cards/card_models.h),
// wired to `machine` (clock, interrupt lines, DMA); null for an unknown ID.
// The caller plugs it into the bus at jumpers.base (Machine::Plug).
std::unique_ptr<Card> MakeCard(std::uint32_t board_id, Machine& machine,
                               const CardJumpers& jumpers);

}  // namespace sim
