// Ending an acquisition (stop, terminate), clearing an overrun, and the
// FIFO size of the TRB-623.

#include "acquisition/acquisition.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

// Each entry point looks up the device record first and answers ErrInvalidHandle when there is
// none. Stop and terminate differ in what they require: stop sends its request whether or not an
// acquisition runs, while terminate returns early when none does, and also unlocks an interrupt
// buffer and marks the record terminated. The results of the kernel requests are not looked at, so
// a return of 0 does not prove that the driver accepted them.
extern "C" QEL_API std::uint32_t FAIStop(DeviceHandle handle) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  if (!qel::IsAnalogInputBoard(r->settings.board_id)) return DeviceError(r, ErrNotSupported);
  const auto irq = static_cast<std::uint16_t>(r->settings.interrupt);
  const auto dma = static_cast<std::uint16_t>(r->settings.dma);
  // An interrupt acquisition passes 0 here whatever DMA channel the settings hold.
  qel::DeleteResourceKeys(irq, r->acq_kind == qel::kAcqInterrupt ? 0 : dma);
  KernelRequest(r, IOCTL_QEL_ACQ_STOP, nullptr, 0, nullptr, 0);
  CloseOverlappedEvent(r);
  return 0;
}

extern "C" QEL_API std::uint32_t FAITerminate(DeviceHandle handle) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  // Nothing running counts as success, and the record stays as it was.
  if (!AcquisitionRunning(r, static_cast<std::uint16_t>(r->device_number))) return 0;
  KernelRequest(r, IOCTL_QEL_ACQ_TERMINATE, nullptr, 0, nullptr, 0);
  CloseOverlappedEvent(r);
  // The buffer of an interrupt acquisition was locked by its start; a DMA
  // acquisition's buffer value is no memory handle of ours.
  if (r->acq_kind == qel::kAcqInterrupt && r->acq_buffer != 0) {
    // GlobalHandle finds the block from its address and gives null when there is none. The unlock
    // takes back one lock and does not free the block.
    if (HGLOBAL block = GlobalHandle(reinterpret_cast<const void*>(r->acq_buffer))) {
      GlobalUnlock(block);
    }
  }
  r->terminated = 1;
  return 0;
}

extern "C" QEL_API std::uint32_t ClearOverrun(DeviceHandle handle) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  KernelRequest(r, IOCTL_QEL_CLEAR_OVERRUN, nullptr, 0, nullptr, 0);
  return 0;
}

extern "C" QEL_API std::uint32_t GetFIFOSize(DeviceHandle handle, std::uint32_t* size) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  if (r->settings.board_id != kBoardTrb623) return DeviceError(r, ErrNotSupported);
  if (size == nullptr) return DeviceError(r, ErrInvalidParameter);
  *size = qel::kTrb623FifoSize;
  return 0;
}
