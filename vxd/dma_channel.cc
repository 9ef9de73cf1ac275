/*
 * Turns the handle, addresses and transfer size kept in the slot into VDMAD calls.
 */
#include "vxd/dma_channel.h"

#include "platform/vmm/vdmad.h"

namespace qeltrbs {

namespace {

void SetRegion(const DeviceSlot& slot) {
  // The pages count as locked because DmaBufferAlloc allocates them with kPageFixed.
  vmm::VDMAD_Set_Region_Info(slot.dma_handle, static_cast<std::uint8_t>(slot.dma_buffer_id),
                             /*pages_locked=*/true, slot.dma_buffer_address, slot.dma_transfer_size,
                             slot.dma_buffer_physical);
}

}  // namespace

void ProgramDmaChannel(DeviceSlot& slot, vmm::VMHANDLE vm) {
  SetRegion(slot);
  vmm::VDMAD_Set_Phys_State(slot.dma_handle, vm, kDmaModeSingleWrite, 0);
  // Unmasked last, so no transfer runs on a stale region or mode.
  vmm::VDMAD_UnMask_Channel(slot.dma_handle, vm);
}

void DmaRearm(DeviceSlot& slot, vmm::VMHANDLE vm) {
  vmm::VDMAD_Mask_Channel(slot.dma_handle);
  ProgramDmaChannel(slot, vm);
}

void ReleaseDmaChannel(DeviceSlot& slot) {
  if (slot.dma_channel_held == 0) return;
  vmm::VDMAD_Mask_Channel(slot.dma_handle);
  vmm::VDMAD_Unvirtualize_Channel(slot.dma_handle);
  // EventSignaller tests this flag before re-arming, so a late event leaves the returned channel
  // alone.
  slot.dma_channel_held = 0;
}

}  // namespace qeltrbs
