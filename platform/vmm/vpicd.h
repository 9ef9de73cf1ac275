// The virtual programmable interrupt controller device (VPICD) services the
// 9x driver uses, over the simulated interrupt controller.
//
// A virtualized interrupt's hardware-interrupt routine is called on the
// machine's thread as soon as the controller acknowledges the line (inside
// the event that raised it, with the machine lock held), as
// routine(VM handle, IRQ handle, reference data). It returns non-zero when the
// interrupt was its device's and has been handled (carry clear), 0 when not
// (carry set): the interrupt then goes to the next sharer or, when none claims
// it, to the virtual machine, whose default handler ends it at the controller.
// Global events scheduled by the routine run when it has returned.
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_types.h"

namespace vmm {

using HwIntProc = std::uint32_t (*)(VMHANDLE vm, IRQHANDLE irq, void* reference_data);
// Routines for the virtual side of an interrupt (virtual interrupt, end of
// interrupt, mask change, return). The simulated machine runs no code inside
// the virtual machine, so they are accepted and never called.
using VirtualIntProc = void (*)(VMHANDLE vm, IRQHANDLE irq);

// Options of an interrupt descriptor.
inline constexpr std::uint16_t kVpicdOptCanShare = 0x02;  // others may hook the line too
inline constexpr std::uint16_t kVpicdOptRefData = 0x04;   // pass reference_data to the routine

struct VpicdIrqDescriptor {
  std::uint16_t irq_number = 0;
  std::uint16_t options = 0;
  HwIntProc hw_int_proc = nullptr;
  VirtualIntProc virt_int_proc = nullptr;
  VirtualIntProc eoi_proc = nullptr;
  VirtualIntProc mask_change_proc = nullptr;
  VirtualIntProc iret_proc = nullptr;
  // Milliseconds the VPICD waits for the virtual machine to return from a
  // reflected interrupt; kept, without effect here.
  std::uint32_t iret_time_out = 0;
  // Passed to hw_int_proc when kVpicdOptRefData is set (null otherwise).
  void* hw_int_ref = nullptr;
};

// Hooks the descriptor's line. IRQ 2 means line 9, where the bus's IRQ2 pin
// arrives on an AT. Returns the IRQ handle, or 0 when the number is not a
// line (above 15), the routine is null, or
// the line is already hooked and either side did not ask to share. The line's
// mask is not changed.
IRQHANDLE VPICD_Virtualize_IRQ(const VpicdIrqDescriptor* descriptor);

// Masks or unmasks the line at the controller. Unmasking a line with a
// pending request delivers it at once.
void VPICD_Physically_Mask(IRQHANDLE irq);
void VPICD_Physically_Unmask(IRQHANDLE irq);

// Ends the interrupt of the line at the controller (specific end of
// interrupt); nothing when it is not in service.
void VPICD_Phys_EOI(IRQHANDLE irq);

// Gives the line back to its default behaviour: the hook is removed and the
// handle becomes invalid. The mask is left as it is.
void VPICD_Force_Default_Behavior(IRQHANDLE irq);

// Every service ignores a handle that is not live.

}  // namespace vmm
