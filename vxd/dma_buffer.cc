// The DMA buffer of a slot: whole pages, physically contiguous, on a 64 KB
// boundary and below 16 MB, so that the 8-bit DMA controller can fill it in
// one pass; and the copy of its contents to the client.
#include <cstring>

#include "platform/vmm/vmm_services.h"
#include "vxd/device_slot.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

constexpr std::uint32_t kPageSize = 4096;
constexpr std::uint32_t kAlignMask64K = 0x0F;       // 16 pages
constexpr std::uint32_t kMaxPhysicalPage = 0x1000;  // 16 MB
constexpr std::uint32_t kDmaBufferFlags = vmm::kPageUseAlign | vmm::kPageContig | vmm::kPageFixed;

void FreeSlotBuffer(DeviceSlot& slot) {
  if (slot.dma_memory_handle == 0) return;
  vmm::_PageFree(slot.dma_memory_handle, 0);
  slot.dma_memory_handle = 0;
  slot.dma_buffer_address = 0;
  slot.dma_buffer_physical = 0;
}

}  // namespace

std::uint32_t DmaBufferAlloc(vmm::DiocParameters* params) {
  const auto record = ReadInput<DmaBufferAllocRecord>(params);
  constexpr std::size_t kFailureFlag = offsetof(DmaBufferAllocRecord, failure_flag);
  DeviceSlot* slot = SlotAsGiven(record.slot);
  if (!slot) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorInvalidParameter;
  }
  slot->dma_buffer_size = record.size;
  slot->cyclic = record.cyclic;
  // One buffer per slot: a new allocation replaces the old one instead of
  // losing it.
  FreeSlotBuffer(*slot);

  const std::uint32_t pages = (record.size - 1) / kPageSize + 1;
  std::uint32_t physical = 0;
  std::uint32_t linear = 0;
  const vmm::MEMHANDLE handle =
      vmm::_PageAllocate(pages, vmm::kPgSys, 0, kAlignMask64K, 0, kMaxPhysicalPage, &physical,
                         kDmaBufferFlags, &linear);
  Data().last_memory_handle = handle;
  slot->dma_memory_handle = handle;
  slot->dma_buffer_address = linear;
  slot->dma_buffer_physical = physical;
  if (handle != 0) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 0);
    WriteOutput<std::uint32_t>(params, offsetof(DmaBufferAllocRecord, address), linear);
  } else {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
  }
  return kSuccess;
}

std::uint32_t DmaBufferFree(vmm::DiocParameters* params) {
  DeviceSlot* slot = SlotAsGiven(ReadInput<SlotRecord>(params).slot);
  if (!slot) return kErrorInvalidParameter;
  FreeSlotBuffer(*slot);
  return kSuccess;
}

std::uint32_t DmaDataCopy(vmm::DiocParameters* params) {
  const auto record = ReadInput<DmaDataCopyRecord>(params);
  DeviceSlot* slot = SlotAsGiven(record.slot);
  if (!slot) return kErrorInvalidParameter;
  slot->dma_buffer_full = 0;
  // Never past the end of the slot's buffer (none: nothing to copy).
  std::uint32_t count = record.byte_count;
  if (slot->dma_memory_handle == 0) count = 0;
  if (count > slot->dma_buffer_size) count = slot->dma_buffer_size;
  if (count == 0) return kSuccess;
  const auto* source =
      static_cast<const std::uint8_t*>(vmm::LinearToHost(slot->dma_buffer_address, count));
  auto* destination = static_cast<std::uint8_t*>(vmm::LinearToHost(record.destination, count));
  if (!source || !destination) return kErrorInvalidParameter;
  // Four bytes at a time, then the remaining one to three.
  std::uint32_t done = 0;
  for (; count - done >= 4; done += 4) std::memcpy(destination + done, source + done, 4);
  for (; done < count; ++done) destination[done] = source[done];
  return kSuccess;
}

}  // namespace qeltrbs
