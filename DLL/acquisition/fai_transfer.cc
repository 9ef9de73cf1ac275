// FAITransfer: copies a window of samples out of the acquisition, as 12-bit
// readings or in volts with the gain of each sample's scan position.

#include <cstring>
#include <vector>

#include "acquisition/acquisition.h"
#include "analog/ai_registers.h"
#include "analog/gain_tables.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace qel {
namespace {

// A sample word holds the 12-bit reading in bits 4-15.
inline std::uint16_t Reading(std::uint16_t sample) {
  return static_cast<std::uint16_t>(sample >> 4);
}

float Volts(const DeviceRecord* r, std::uint16_t gain, std::uint16_t sample) {
  float full_scale = 0;
  float zero = 0;
  AIGainRange(r, gain, &full_scale, &zero);
  float volts = 0;
  AIScale(Reading(sample), full_scale, kAdFullScaleCount, static_cast<std::uint16_t>(zero), &volts);
  return volts;
}

}  // namespace
}  // namespace qel

extern "C" QEL_API std::uint32_t FAITransfer(DeviceHandle handle, std::uint16_t /*reserved1*/,
                                             void* destination, std::uint16_t convert,
                                             std::uint32_t first, std::uint32_t count,
                                             std::uint32_t /*reserved2*/) {
  using namespace qel;
  DeviceRecord* r = RecordFromHandle(handle);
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
  std::vector<std::uint16_t> copied;
  if (r->acq_kind == kAcqInterrupt) {
    KernelRequest(r, IOCTL_QEL_TRANSFER, &transfer, sizeof(transfer), &transfer, sizeof(transfer));
    if (transfer.status != 0) return DeviceError(r, transfer.status);
    window = reinterpret_cast<const std::uint16_t*>(r->acq_buffer) + first;
  } else {
    // The kernel driver copies samples first..last of its DMA buffer to the
    // start of the output: exactly the window, whatever `first` is.
    copied.assign(count, 0);
    if (!KernelRequest(r, IOCTL_QEL_TRANSFER, &transfer, sizeof(transfer), copied.data(),
                       count * 2)) {
      // A refusal of the kernel driver's own carries its status, as in
      // interrupt mode.
      const DWORD error = GetLastError();
      if ((error & QEL_KERNEL_ERROR_BIT) != 0) return DeviceError(r, error & 0xFFFFu);
      return DeviceError(r, ErrPortFailed);
    }
    window = copied.data();
  }

  const std::uint16_t scan = r->acq_scan_length;
  if (convert != 0) {
    auto* volts = static_cast<float*>(destination);
    for (std::uint32_t i = 0; i < count; ++i) {
      // A sample's gain follows its absolute index: index 0 is the scan's
      // first channel.
      const std::uint16_t gain = scan != 0 ? r->acq_gain_list[(first + i) % scan] : r->acq_gain;
      volts[i] = Volts(r, gain, window[i]);
    }
  } else {
    auto* readings = static_cast<std::uint16_t*>(destination);
    for (std::uint32_t i = 0; i < count; ++i) readings[i] = Reading(window[i]);
  }
  return 0;
}
