/*
 * Wraps VPICD hooking and release; a handle of 0 means no line is held.
 */
#include "vxd/irq_binding.h"

namespace qeltrbs {

std::uint32_t HookIrq(std::uint32_t irq_number, vmm::HwIntProc handler, DeviceSlot* slot) {
  vmm::VpicdIrqDescriptor descriptor;
  if (irq_number > 0xFFFF) return 0;  // no such line; never truncate to another one
  descriptor.irq_number = static_cast<std::uint16_t>(irq_number);
  // Needed for hw_int_ref to reach the handler.
  descriptor.options = vmm::kVpicdOptRefData;
  descriptor.hw_int_proc = handler;
  descriptor.iret_time_out = kIretTimeOutMs;
  descriptor.hw_int_ref = slot;
  return vmm::VPICD_Virtualize_IRQ(&descriptor);
}

void ReleaseIrq(std::uint32_t* irq_handle) {
  if (*irq_handle == 0) return;
  // Masked first, so the line is quiet while the handler is unhooked.
  vmm::VPICD_Physically_Mask(*irq_handle);
  vmm::VPICD_Force_Default_Behavior(*irq_handle);
  *irq_handle = 0;
}

}  // namespace qeltrbs
