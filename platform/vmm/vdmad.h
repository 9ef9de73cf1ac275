// The virtual DMA device (VDMAD) services the 9x driver uses, over the
// simulated DMA controller.
//
// A channel's handle is fixed per channel (it names the channel's data in the
// VDMAD, as on the real one), so it keeps naming the channel after
// VDMAD_Unvirtualize_Channel: the mask and count services still act on the
// physical channel through it. Virtualizing takes the channel for one owner
// until it is given back.
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_types.h"

namespace vmm {

// Called when a virtual machine programs the channel; never called here (the
// simulated machine runs no code in the virtual machine). May be null.
using DmaVirtualizeProc = void (*)(DMAHANDLE dma, VMHANDLE vm);

// Takes DMA channel `channel` (0-7). Returns its handle, or 0 when the number
// is out of range or the channel is already virtualized.
DMAHANDLE VDMAD_Virtualize_Channel(std::uint32_t channel, DmaVirtualizeProc callback);
// Gives the channel back. Nothing when it is not virtualized.
void VDMAD_Unvirtualize_Channel(DMAHANDLE dma);

// The buffer the channel's next transfer uses: an identifier (0 for none),
// whether its pages are locked, its linear address, size in bytes and
// physical address.
void VDMAD_Set_Region_Info(DMAHANDLE dma, std::uint8_t buffer_id, bool pages_locked,
                           std::uint32_t region_linear, std::uint32_t region_size,
                           std::uint32_t physical_address);

// Programs the physical channel from the region: mode byte `mode` (the
// channel bits are added here), the region's physical address, and a count
// of region size - 1 (the controller moves count + 1 bytes). `extended_mode`
// is for EISA controllers and not used.
void VDMAD_Set_Phys_State(DMAHANDLE dma, VMHANDLE vm, std::uint32_t mode,
                          std::uint32_t extended_mode);

void VDMAD_UnMask_Channel(DMAHANDLE dma, VMHANDLE vm);
void VDMAD_Mask_Channel(DMAHANDLE dma);

// The physical channel's remaining count: bytes still to move minus one;
// 0xFFFF once the terminal count has been reached. 0xFFFF for a handle that
// names no channel.
std::uint32_t VDMAD_Get_Phys_Count(DMAHANDLE dma, VMHANDLE vm);

// Every other service ignores a handle that names no channel.

}  // namespace vmm
