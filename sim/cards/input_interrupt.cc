// Input-driven interrupt lines of the digital cards (see input_interrupt.h).
#include "sim/cards/input_interrupt.h"

#include "sim/machine.h"

namespace sim {

// Drives one interrupt line from a level function, re-evaluated on Update and by an event that
// reschedules itself at each change the watched source reports.
InputInterrupt::InputInterrupt(Machine& machine, int irq, std::function<bool(Nanos)> level)
    : machine_(machine), irq_(irq), level_(std::move(level)) {}

InputInterrupt::~InputInterrupt() {
  if (event_ != 0) machine_.clock().Cancel(event_);
}

void InputInterrupt::Watch(DigitalSignal* source) {
  // Null for a source that cannot report changes; the line then moves only on Update.
  edges_ = dynamic_cast<DigitalEdges*>(source);
  Update();
}

void InputInterrupt::UpdateAt(Nanos t, bool at_event) {
  Clock& clock = machine_.clock();
  if (!at_event) t = clock.Now();
  // When called from the event itself, that event has already fired and needs no cancelling.
  if (event_ != 0 && !at_event) clock.Cancel(event_);
  event_ = 0;
  bool want = irq_ != 0 && level_(t);
  if (want != asserted_) {
    asserted_ = want;
    machine_.interrupt_lines().SetLine(irq_, want);
  }
  if (irq_ == 0 || edges_ == nullptr) return;
  std::optional<Nanos> next = edges_->NextChange(t);
  if (!next) return;
  event_ = clock.ScheduleAt(*next, [this, when = *next] { UpdateAt(when, true); });
}

}  // namespace sim
