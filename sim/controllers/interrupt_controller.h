// An 8259-style programmable interrupt controller pair, as on a PC/AT: 16
// request lines (the slave's eight on line 2 of the master), a mask register,
// an in-service register and specific end-of-interrupt.
//
// The cards drive their lines through sim::InterruptLines. The controller is
// edge-triggered, like the PC's: a rising edge on a line sets its request bit;
// a line that falls again before the request is acknowledged drops it (the
// request must be held until acknowledge, as on the real part). A request is
// acknowledged when its line is unmasked and no line of equal or higher
// priority is in service: its request bit moves to the in-service register and
// the processor's interrupt entry (the acceptor) is called at once, on the
// thread that caused the change. The line stays in service until
// EndOfInterrupt; a level that stays high does not interrupt again: the card
// must drop and raise its line for the next one.
//
// The bus's IRQ2 pin reaches line 9 of the slave, as on every AT (line 2 of
// the master carries the slave): a card set to level 2 interrupts on line 9.
//
// Priority is the fully nested mode of the cascaded pair: 0, 1, 8 to 15 (the
// slave, through line 2), 3, 4, 5, 6, 7 from highest to lowest.
//
// The processor takes one interrupt at a time: while the acceptor runs (the
// handler keeps interrupts disabled), changes that make another request
// deliverable are only noted, and the next one is delivered when the acceptor
// has returned.
//
// Every method is called with the machine lock held (card events and port
// accesses hold it; the platform services take it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/machine.h"

namespace sim {

class InterruptController : public InterruptLines {
 public:
  static constexpr int kLines = 16;
  // Line 2 of the master carries the slave; it is never a device's line.
  static constexpr int kCascadeLine = 2;
  // Where the bus's IRQ2 pin goes.
  static constexpr int kRedirectedLine = 9;

  // The processor's interrupt entry: called with `irq` in service.
  using Acceptor = std::function<void(int irq)>;

  InterruptController();

  // Installs the processor's interrupt entry. Without one nothing is
  // acknowledged: requests stay pending (interrupts disabled).
  void SetAcceptor(Acceptor acceptor);

  // InterruptLines: a card drives line `irq` (0-15; 2 is line 9). Other
  // numbers are ignored.
  void SetLine(int irq, bool asserted) override;

  // Interrupt mask register (all lines start masked, as the BIOS leaves the
  // unused ones). Unmasking a line with a pending request delivers it.
  void Mask(int irq);
  void Unmask(int irq);
  bool IsMasked(int irq) const;

  // Specific end of interrupt: clears the line's in-service bit (nothing when
  // it is not in service) and delivers what that unblocks.
  void EndOfInterrupt(int irq);

  bool LineLevel(int irq) const;
  bool Requested(int irq) const;
  bool InService(int irq) const;
  std::uint16_t mask_register() const { return imr_; }
  std::uint16_t request_register() const { return irr_; }
  std::uint16_t in_service_register() const { return isr_; }

  // Interrupts acknowledged on `irq` since construction.
  std::uint64_t delivered(int irq) const;

 private:
  static bool Valid(int irq) { return irq >= 0 && irq < kLines && irq != kCascadeLine; }
  // The deliverable request of highest priority, or -1.
  int NextDeliverable() const;
  // Delivers requests until none is deliverable (not re-entered).
  void Dispatch();

  Acceptor acceptor_;
  std::uint16_t levels_ = 0;
  std::uint16_t irr_ = 0;
  std::uint16_t isr_ = 0;
  std::uint16_t imr_ = 0xFFFF;
  bool dispatching_ = false;
  std::array<std::uint64_t, kLines> delivered_{};
};

}  // namespace sim
