// TRB-640 (board ID 56): register map in trb640.h.
#include "sim/cards/trb640.h"

#include <array>

#include "sim/cards/cards.h"
#include "sim/cards/input_interrupt.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/i8255.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Splits 48 lines over two 8255s, each with its own interrupt taken from bit 0 of its port C.
// Register offsets divide by 4 into chip and register, while port indexes 0-5 divide by 3 into
// chip and port. An output is visible from outside only when the chip, the mask and the buffer bit
// all allow it. Level combines the control byte, the chip's direction and the input, and irq_ is
// updated when one of these may have changed.
class Trb640Card : public Card {
 public:
  Trb640Card(Machine& machine, const CardJumpers& jumpers)
      : Card(jumpers),
        machine_(machine),
        ppi_{I8255(machine.clock()), I8255(machine.clock())},
        irq_{InputInterrupt(machine, jumpers.irq, [this](Nanos t) { return Level(0, t); }),
             InputInterrupt(machine, jumpers.irq2, [this](Nanos t) { return Level(1, t); })} {}

  std::uint32_t board_id() const override { return 56; }
  std::uint16_t io_port_count() const override { return 16; }

  std::uint8_t In(std::uint16_t offset) override {
    // Offset 6 gives chip 1, register 2, which is port C1.
    if (offset < kTrb640OutputMaskOffset) return ppi_[offset / 4].Read(offset % 4);
    if (offset == kTrb640OutputMaskOffset) return mask_;
    if (offset == kTrb640ControlOffset) return control_;
    return 0xFF;
  }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    if (offset < kTrb640OutputMaskOffset) {
      ppi_[offset / 4].Write(offset % 4, value);
      // Only the control word can change the direction of port C's low half, so plain data writes
      // need no interrupt update.
      if (offset % 4 == I8255::kControlOffset) irq_[offset / 4].Update();
    } else if (offset == kTrb640OutputMaskOffset) {
      // The mask affects outputs alone and Level does not read it, so the interrupts are left as
      // they are.
      mask_ = value;
    } else if (offset == kTrb640ControlOffset) {
      control_ = value;
      // Both enable bits sit in this one byte, so a single write can raise or drop either line.
      irq_[0].Update();
      irq_[1].Update();
    } else {
      undecoded_.Note("TRB-640", jumpers().base, offset, value);
    }
  }

  void SetDigitalInput(int port, DigitalSignal* signal) override {
    if (port < 0 || port > 5) return;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    ppi_[port / 3].port(port % 3).set_input(signal);
    // Ports 2 and 5 are C0 and C1, the two whose bit 0 can interrupt.
    if (port % 3 == 2) irq_[port / 3].Watch(signal);
  }

  void InputsChanged() override {
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    irq_[0].Update();
    irq_[1].Update();
  }

  std::optional<std::uint8_t> DigitalOutput(int port) const override {
    if (port < 0 || port > 5) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    // The mask bits do not run in port order: port 0 (A0) uses 0x04 and port 2 (C0) uses 0x01,
    // hence the table instead of a shift.
    if ((control_ & kTrb640BuffersEnabled) == 0 || (mask_ & kTrb640MaskBits[port]) == 0) {
      return std::nullopt;
    }
    return ppi_[port / 3].port(port % 3).Driven();
  }

 private:
  // Line level of group g's interrupt: enabled, C's low half input, and
  // C bit 0 high.
  bool Level(int g, Nanos t) const {
    std::uint8_t enable = g == 0 ? kTrb640Pc00IntEnable : kTrb640Pc10IntEnable;
    return (control_ & enable) && (ppi_[g].control() & 0x01) && (ppi_[g].port(2).Input(t) & 1);
  }

  Machine& machine_;
  std::array<I8255, 2> ppi_;
  std::uint8_t mask_ = 0;
  std::uint8_t control_ = 0;
  std::array<InputInterrupt, 2> irq_;
  UndecodedWriteLog undecoded_;
};

}  // namespace

std::unique_ptr<Card> MakeTrb640(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb640Card>(machine, jumpers);
}

}  // namespace sim
