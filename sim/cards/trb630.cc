// TRB-630 (board ID 148): register map in trb630.h.
#include "sim/cards/trb630.h"

#include <array>

#include "sim/cards/cards.h"
#include "sim/cards/input_interrupt.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/digital_port.h"
#include "sim/chips/edge_source.h"
#include "sim/chips/i8254.h"
#include "sim/chips/port_direction_register.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Routes register accesses to an 8254, three digital ports, a direction register and a control
// byte, and derives one interrupt line from them. The line's level is a function of control_,
// direction_ and port C, so code that changes one of these must have irq_ evaluate it again. The
// ports hold their own output masks, which ApplyDirections copies from the direction register. The
// methods that wire signals or report outputs lock the machine's mutex, while In and Out do not.
class Trb630Card : public Card {
 public:
  Trb630Card(Machine& machine, const CardJumpers& jumpers)
      : Card(jumpers),
        machine_(machine),
        timer_(machine.clock()),
        crystal_(kTrb630CrystalHz),
        irq_(machine, jumpers.irq, [this](Nanos t) {
          return (control_ & kTrb630IntEnable) &&
                 (direction_.value() & PortDirectionRegister::kPortCLowInput) &&
                 (ports_[2].Input(t) & 0x01);
        }) {
    for (int i = 0; i < 3; ++i) timer_.SetClockSource(i, &crystal_);
    // Gives the ports the power-on directions, so their masks agree with the direction register
    // before the first write to it.
    ApplyDirections();
  }

  std::uint32_t board_id() const override { return 148; }
  std::uint16_t io_port_count() const override { return 16; }

  std::uint8_t In(std::uint16_t offset) override {
    if (offset < kTrb630PortAOffset) return timer_.Read(offset - kTrb630TimerOffset);
    // The offsets are tested in ascending order, so each range needs just its upper bound. Offset
    // 6 fails the timer test, passes this one and selects index 2, port C.
    if (offset < kTrb630DirectionOffset) {
      return ports_[offset - kTrb630PortAOffset].Read(machine_.clock().Now());
    }
    if (offset == kTrb630DirectionOffset) return direction_.value();
    if (offset == kTrb630ControlOffset) return control_;
    return 0xFF;
  }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    if (offset < kTrb630PortAOffset) {
      timer_.Write(offset - kTrb630TimerOffset, value);
    } else if (offset < kTrb630DirectionOffset) {
      ports_[offset - kTrb630PortAOffset].Write(value);
    } else if (offset == kTrb630DirectionOffset) {
      direction_.Write(value);
      // The masks and then the interrupt follow the new direction value, so both calls must come
      // after the write. Turning port C's low half to output drops the line even while PC0 is
      // high.
      ApplyDirections();
      irq_.Update();
    } else if (offset == kTrb630ControlOffset) {
      control_ = value;
      irq_.Update();
    } else {
      undecoded_.Note("TRB-630", jumpers().base, offset, value);
    }
  }

  void SetCounterClock(int counter, PulseSignal* signal) override {
    if (counter < 0 || counter > 2) return;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    timer_.SetClockSource(counter, nullptr);  // bring the count to now first
    // The signal is swapped while the counter has no source. Swapping it earlier would let the
    // time already elapsed be counted from the new signal's edges. A null signal puts the counter
    // back on the crystal.
    external_[counter].set_signal(signal);
    timer_.SetClockSource(
        counter, signal != nullptr ? static_cast<EdgeSource*>(&external_[counter]) : &crystal_);
  }

  void SetDigitalInput(int port, DigitalSignal* signal) override {
    if (port < 0 || port > 2) return;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    ports_[port].set_input(signal);
    if (port == 2) {
      // Port C carries the interrupt input PC0, so its signal is also given to irq_ to watch.
      irq_.Watch(signal);
    } else {
      irq_.Update();
    }
  }

  void InputsChanged() override {
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    irq_.Update();
  }

  std::optional<std::uint8_t> DigitalOutput(int port) const override {
    if (port < 0 || port > 2) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    // No value means that the lines float, which a caller can tell apart from a port driving 0x00.
    if ((control_ & kTrb630OutputsEnabled) == 0) return std::nullopt;
    return ports_[port].Driven();
  }

  bool CounterOut(int counter) const override {
    if (counter < 0 || counter > 2) return false;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    return timer_.Out(counter);
  }

 private:
  void ApplyDirections() {
    for (int i = 0; i < 3; ++i) ports_[i].set_output_mask(direction_.OutputMask(i));
  }

  Machine& machine_;
  I8254 timer_;
  FixedClock crystal_;
  std::array<PulseEdges, 3> external_;
  std::array<DigitalPort, 3> ports_;
  PortDirectionRegister direction_;
  std::uint8_t control_ = 0;
  // Declared after control_, direction_ and ports_ because its level function reads them: they are
  // built before it and destroyed after it.
  InputInterrupt irq_;
  UndecodedWriteLog undecoded_;
};

}  // namespace

std::unique_ptr<Card> MakeTrb630(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb630Card>(machine, jumpers);
}

}  // namespace sim
