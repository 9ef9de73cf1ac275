// The kernel driver's DMA buffer: allocated below the DMA controller's
// address limit by the kernel driver, released by it.

#include "acquisition/acquisition.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

extern "C" QEL_API std::uint32_t AllocateDMABuffer(DeviceHandle handle, std::uint16_t mode,
                                                   std::uint32_t size, std::uint32_t* result1,
                                                   std::uint32_t* result2) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  QelDmaBufferRecord record{};
  record.mode = mode;
  record.size = size;
  KernelRequest(r, IOCTL_QEL_DMA_ALLOCATE, &record, sizeof(record), &record, sizeof(record));
  // The results are handed back whatever the status says.
  if (result1 != nullptr) *result1 = record.result1;
  if (result2 != nullptr) *result2 = record.result2;
  return record.status != 0 ? DeviceError(r, record.status) : 0;
}

extern "C" QEL_API std::uint32_t FreeDMABuffer(DeviceHandle handle, std::uintptr_t /*ignored*/) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  KernelRequest(r, IOCTL_QEL_DMA_FREE, nullptr, 0, nullptr, 0);
  return 0;
}
