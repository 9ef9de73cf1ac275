// TRB-650 (board ID 127): register map in trb650.h.
#include "sim/cards/trb650.h"

#include "sim/cards/cards.h"
#include "sim/cards/input_interrupt.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/digital_port.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Keeps one output byte and one input port, with an interrupt line that follows input bit 0. The
// card has no enable or direction register, so the output is driven from the start, at 0 until the
// first write, and the jumper alone decides whether the interrupt is used. SetDigitalInput gives
// the signal to both the port and irq_, and InputsChanged has the level evaluated again.
class Trb650Card : public Card {
 public:
  Trb650Card(Machine& machine, const CardJumpers& jumpers)
      : Card(jumpers),
        machine_(machine),
        irq_(machine, jumpers.irq, [this](Nanos t) { return (input_.Input(t) & 1) != 0; }) {}

  std::uint32_t board_id() const override { return 127; }
  std::uint16_t io_port_count() const override { return 4; }

  std::uint8_t In(std::uint16_t offset) override {
    if (offset == kTrb650OutputOffset) return output_;
    if (offset == kTrb650InputOffset) return input_.Read(machine_.clock().Now());
    return 0xFF;
  }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    if (offset == kTrb650OutputOffset) {
      output_ = value;
    } else {
      // Writes to the input port's offset also end here, as that offset is decoded for reads
      // alone.
      undecoded_.Note("TRB-650", jumpers().base, offset, value);
    }
  }

  void SetDigitalInput(int port, DigitalSignal* signal) override {
    if (port != 0) return;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    input_.set_input(signal);
    irq_.Watch(signal);
  }

  void InputsChanged() override {
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    irq_.Update();
  }

  std::optional<std::uint8_t> DigitalOutput(int port) const override {
    if (port != 0) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    return output_;
  }

 private:
  Machine& machine_;
  std::uint8_t output_ = 0;
  DigitalPort input_;
  // Declared after input_, which its level function reads, so that input_ outlives it.
  InputInterrupt irq_;
  UndecodedWriteLog undecoded_;
};

}  // namespace

std::unique_ptr<Card> MakeTrb650(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb650Card>(machine, jumpers);
}

}  // namespace sim
