// FAITransfer: copies a window of samples out of the acquisition, as 12-bit
// readings or in volts with the gain of each sample's scan position.

#include <memory>
#include <new>

#include "acquisition/acquisition.h"
#include "acquisition/sample_conversion.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

extern "C" QEL_API std::uint32_t FAITransfer(DeviceHandle handle, std::uint16_t /*reserved1*/,
                                             void* destination, std::uint16_t convert,
                                             std::uint32_t first, std::uint32_t count,
                                             std::uint32_t /*reserved2*/) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  const std::uint32_t total = r->acq_count;
  if (total == 0 || first > total - 1 || count > total || first + count > total || count == 0) {
    return DeviceError(r, ErrInvalidCount);
  }
  if (destination == nullptr) return DeviceError(r, ErrInvalidParameter);
  const std::uint32_t last = first + count - 1;
  QelTransferRecord transfer{};
  transfer.first_index = first;
  transfer.last_index = last;

  // `window` points at sample `first` of the acquisition.
  const std::uint16_t* window = nullptr;
  std::unique_ptr<std::uint16_t[]> copied;
  if (r->acq_kind == qel::kAcqInterrupt) {
    KernelRequest(r, IOCTL_QEL_TRANSFER, &transfer, sizeof(transfer), &transfer, sizeof(transfer));
    if (transfer.status != 0) return DeviceError(r, transfer.status);
    window = reinterpret_cast<const std::uint16_t*>(r->acq_buffer) + first;
  } else {
    // The kernel driver copies samples first..last of its DMA buffer to the
    // start of the output: exactly the window, whatever `first` is. Every
    // word of it is written before it is read.
    copied.reset(new (std::nothrow) std::uint16_t[count]);
    if (copied == nullptr) return DeviceError(r, ErrNoMemory);
    if (!KernelRequest(r, IOCTL_QEL_TRANSFER, &transfer, sizeof(transfer), copied.get(),
                       count * 2)) {
      // A refusal of the kernel driver's own carries its status, as in
      // interrupt mode.
      const DWORD error = GetLastError();
      if ((error & QEL_KERNEL_ERROR_BIT) != 0) return DeviceError(r, error & 0xFFFFu);
      return DeviceError(r, ErrPortFailed);
    }
    window = copied.get();
  }

  if (convert == 0) {
    qel::WordsToReadings(window, count, static_cast<std::uint16_t*>(destination));
    return 0;
  }
  // A sample's gain follows its absolute index: index 0 is the scan's first
  // channel. One scale per scan position, looked up once.
  qel::PositionScale scales[qel::kMaxScanGains];
  std::uint32_t positions = r->acq_scan_length;
  if (positions == 0) {
    scales[0] = ScaleOfGain(r, r->acq_gain);
    positions = 1;
  } else {
    if (positions > qel::kMaxScanGains) positions = qel::kMaxScanGains;
    for (std::uint32_t p = 0; p < positions; ++p) scales[p] = ScaleOfGain(r, r->acq_gain_list[p]);
  }
  WordsToVolts(window, count, first, scales, positions, static_cast<float*>(destination));
  return 0;
}
