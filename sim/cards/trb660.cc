// TRB-660 (board ID 90): register map in trb660.h.
#include "sim/cards/trb660.h"

#include <array>

#include "sim/cards/cards.h"
#include "sim/cards/input_interrupt.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/digital_port.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Pairs three input ports with three output bytes at shared offsets: In reads the input side and
// Out stores to the output side of the same index. PortAt translates offsets to indexes for both,
// and the wiring methods take indexes directly. Bit 0 of input port 0 sets the interrupt level
// without an enable bit, so its signal alone is watched by irq_.
class Trb660Card : public Card {
 public:
  Trb660Card(Machine& machine, const CardJumpers& jumpers)
      : Card(jumpers),
        machine_(machine),
        irq_(machine, jumpers.irq, [this](Nanos t) { return (inputs_[0].Input(t) & 1) != 0; }) {}

  std::uint32_t board_id() const override { return 90; }
  std::uint16_t io_port_count() const override { return 4; }

  std::uint8_t In(std::uint16_t offset) override {
    int port = PortAt(offset);
    if (port < 0) return 0xFF;
    return inputs_[port].Read(machine_.clock().Now());
  }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    int port = PortAt(offset);
    // Offset 1 has no port, so a write there changes no output and is just noted.
    if (port < 0) {
      undecoded_.Note("TRB-660", jumpers().base, offset, value);
      return;
    }
    outputs_[port] = value;
  }

  void SetDigitalInput(int port, DigitalSignal* signal) override {
    if (port < 0 || port > 2) return;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    inputs_[port].set_input(signal);
    if (port == 0) irq_.Watch(signal);
  }

  void InputsChanged() override {
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    irq_.Update();
  }

  std::optional<std::uint8_t> DigitalOutput(int port) const override {
    if (port < 0 || port > 2) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    // The outputs have no enable, so a valid port gives a value even before its first write,
    // namely 0.
    return outputs_[port];
  }

 private:
  // The offsets have a gap, so an offset cannot serve as an index: offset 3 gives index 2, and
  // offset 1 gives -1, which callers must test before indexing.
  static int PortAt(std::uint16_t offset) {
    for (int i = 0; i < 3; ++i) {
      if (kTrb660PortOffsets[i] == offset) return i;
    }
    return -1;
  }

  Machine& machine_;
  std::array<DigitalPort, 3> inputs_;
  std::array<std::uint8_t, 3> outputs_{};
  InputInterrupt irq_;
  UndecodedWriteLog undecoded_;
};

}  // namespace

std::unique_ptr<Card> MakeTrb660(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb660Card>(machine, jumpers);
}

}  // namespace sim
