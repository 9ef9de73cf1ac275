#include "sim/controllers/interrupt_controller.h"

namespace sim {

namespace {

// Fully nested priority of the cascaded pair, highest first.
constexpr std::array<int, 15> kPriorityOrder = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

std::uint16_t Bit(int irq) { return static_cast<std::uint16_t>(1u << irq); }

}  // namespace

InterruptController::InterruptController() = default;

void InterruptController::SetAcceptor(Acceptor acceptor) {
  acceptor_ = std::move(acceptor);
  Dispatch();
}

void InterruptController::SetLine(int irq, bool asserted) {
  if (irq == kCascadeLine) irq = kRedirectedLine;
  if (!Valid(irq)) return;
  const bool was = (levels_ & Bit(irq)) != 0;
  if (asserted == was) return;
  if (asserted) {
    levels_ |= Bit(irq);
    irr_ |= Bit(irq);  // rising edge
  } else {
    levels_ &= ~Bit(irq);
    irr_ &= ~Bit(irq);  // released before acknowledge: the request is lost
  }
  Dispatch();
}

void InterruptController::Mask(int irq) {
  if (!Valid(irq)) return;
  imr_ |= Bit(irq);
}

void InterruptController::Unmask(int irq) {
  if (!Valid(irq)) return;
  imr_ &= ~Bit(irq);
  Dispatch();
}

bool InterruptController::IsMasked(int irq) const { return Valid(irq) && (imr_ & Bit(irq)) != 0; }

void InterruptController::EndOfInterrupt(int irq) {
  if (!Valid(irq)) return;
  isr_ &= ~Bit(irq);
  Dispatch();
}

bool InterruptController::LineLevel(int irq) const {
  return Valid(irq) && (levels_ & Bit(irq)) != 0;
}
bool InterruptController::Requested(int irq) const { return Valid(irq) && (irr_ & Bit(irq)) != 0; }
bool InterruptController::InService(int irq) const { return Valid(irq) && (isr_ & Bit(irq)) != 0; }

std::uint64_t InterruptController::delivered(int irq) const {
  return Valid(irq) ? delivered_[irq] : 0;
}

int InterruptController::NextDeliverable() const {
  // Walk from the highest priority down: an in-service line blocks itself and
  // everything below it.
  for (int irq : kPriorityOrder) {
    if (isr_ & Bit(irq)) return -1;
    if ((irr_ & Bit(irq)) && !(imr_ & Bit(irq))) return irq;
  }
  return -1;
}

void InterruptController::Dispatch() {
  if (dispatching_ || !acceptor_) return;
  dispatching_ = true;
  for (int irq = NextDeliverable(); irq >= 0; irq = NextDeliverable()) {
    irr_ &= ~Bit(irq);
    isr_ |= Bit(irq);
    ++delivered_[irq];
    acceptor_(irq);
  }
  dispatching_ = false;
}

}  // namespace sim
