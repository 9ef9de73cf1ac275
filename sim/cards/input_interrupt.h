// An interrupt line that follows an input bit of a digital card: the card
// drives the line with the level of the input while its interrupt is
// enabled, so the interrupt controller sees the input's rising edge. The line
// is re-evaluated on every register change (Update) and, when the input's
// source reports its changes (DigitalEdges), at each change of the source.
#pragma once

#include <functional>

#include "sim/card.h"
#include "sim/clock.h"

namespace sim {

class Machine;

class InputInterrupt {
 public:
  // `level(t)`: the line level at time t (enable and input bit together).
  InputInterrupt(Machine& machine, int irq, std::function<bool(Nanos)> level);
  ~InputInterrupt();
  InputInterrupt(const InputInterrupt&) = delete;
  InputInterrupt& operator=(const InputInterrupt&) = delete;

  // The source whose changes move the line (null: none).
  void Watch(DigitalSignal* source);
  // Rule: the line is asserted exactly while level(now) is true and a line
  // is jumpered (irq != 0). Call after every change that may affect it.
  void Update() { UpdateAt(0, false); }
  bool asserted() const { return asserted_; }

 private:
  void UpdateAt(Nanos t, bool at_event);

  Machine& machine_;
  int irq_;
  std::function<bool(Nanos)> level_;
  DigitalEdges* edges_ = nullptr;
  bool asserted_ = false;
  EventId event_ = 0;
};

}  // namespace sim
