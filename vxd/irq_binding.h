// Hooking a slot's interrupt line and giving it back.
#pragma once

#include <cstdint>

#include "platform/vmm/vpicd.h"
#include "vxd/device_slot.h"

namespace qeltrbs {

// Milliseconds the platform waits for a reflected interrupt to return.
inline constexpr std::uint32_t kIretTimeOutMs = 500;

// Hooks line `irq_number` with `handler`, which will be called as
// handler(VM, IRQ handle, slot). Returns the IRQ handle, 0 when the line
// cannot be hooked. The line's mask is not changed.
std::uint32_t HookIrq(std::uint32_t irq_number, vmm::HwIntProc handler, DeviceSlot* slot);

// Releases the interrupt whose handle is in `*irq_handle`: masks the line,
// gives it back to the platform's default behaviour and clears the handle.
// Nothing when the handle is 0, so a line is released once per hook.
void ReleaseIrq(std::uint32_t* irq_handle);

}  // namespace qeltrbs
