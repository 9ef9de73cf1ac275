// Programming a slot's DMA channel for its buffer.
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_types.h"
#include "vxd/device_slot.h"

namespace qeltrbs {

// Single transfer, device to memory, no auto-initialisation, address counting
// up; the platform adds the channel bits.
inline constexpr std::uint32_t kDmaModeSingleWrite = 0x44;

// Gives the channel the first dma_transfer_size bytes of the slot's DMA
// buffer as its region, sets its mode for `vm` and unmasks it: the next pass
// fills them from the start of the buffer.
void ProgramDmaChannel(DeviceSlot& slot, vmm::VMHANDLE vm);

// Re-arming for the next pass of a cyclic acquisition: masks the channel,
// then programs it again as ProgramDmaChannel does.
void DmaRearm(DeviceSlot& slot, vmm::VMHANDLE vm);

// Masks the channel and gives it back to the platform, once per
// virtualization (nothing when the slot does not hold it).
void ReleaseDmaChannel(DeviceSlot& slot);

}  // namespace qeltrbs
