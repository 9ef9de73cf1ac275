#include "sim/controllers/interrupt_controller.h"

#include <bit>

namespace sim {

namespace {

std::uint16_t Bit(int irq) { return static_cast<std::uint16_t>(1u << irq); }

// A register's bits in priority order, highest first from bit 0: lines 0
// and 1, then 8-15 (the slave, on line 2), then 3-7. Line 2 itself has no
// place.
std::uint32_t ByPriority(std::uint16_t r) {
  return (r & 0x3u) | (static_cast<std::uint32_t>(r >> 8) << 2) |
         (static_cast<std::uint32_t>((r >> 3) & 0x1Fu) << 10);
}

// The line at a place in priority order.
constexpr std::array<int, 15> kLineAt = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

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
  // The highest-priority line in service blocks itself and everything below
  // it; the first unmasked request above it goes.
  const auto requested = static_cast<std::uint16_t>(irr_ & ~imr_);
  if (requested == 0) return -1;
  const std::uint32_t in_service = ByPriority(isr_);
  const std::uint32_t waiting = ByPriority(requested);
  const int first = std::countr_zero(waiting);
  if (in_service != 0 && std::countr_zero(in_service) <= first) return -1;
  return kLineAt[first];
}

void InterruptController::Dispatch() {
  // Most changes (a line falling, an end of interrupt) leave no request to
  // deliver.
  if (dispatching_ || (irr_ & ~imr_) == 0 || !acceptor_) return;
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
