// Handles and values shared by the VMM services of this platform layer. All
// handles are 32-bit numbers on every build (they travel in the 9x driver's
// 32-bit slot fields); 0 is never a valid handle.
#pragma once

#include <cstdint>

namespace vmm {

using VMHANDLE = std::uint32_t;     // a virtual machine
using IRQHANDLE = std::uint32_t;    // a virtualized interrupt (VPICD)
using DMAHANDLE = std::uint32_t;    // a DMA channel (VDMAD)
using MEMHANDLE = std::uint32_t;    // a block from _PageAllocate
using EVENTHANDLE = std::uint32_t;  // a scheduled global event
using RING0EVENT = std::uint32_t;   // a Win32 event as ring-0 code names it (VWIN32)

// The one virtual machine the simulated system runs: the system VM.
inline constexpr VMHANDLE kSysVmHandle = 0xC1001000u;

}  // namespace vmm
