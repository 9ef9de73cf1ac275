// Pieces the acquisition starts, monitoring and events share: rate limits,
// the event-count test, kernel requests and the overlapped block.

#include <cstring>

#include "acquisition/acquisition.h"
#include "qeltrbs_kernel.h"

namespace qel {

std::uint32_t SingleChannelRateLimit(std::uint32_t board_id, std::uint16_t gain) {
  switch (board_id) {
    case kBoardTrb620:
      return 30000;
    case kBoardTrb622:
      // The high-gain card settles more slowly the higher the gain.
      switch (gain % 4) {
        case 0:
          return 100000;
        case 1:
          return 35000;
        case 2:
          return 7000;
        default:
          return 770;
      }
    default:
      return 100000;
  }
}

std::uint32_t ScanRateLimit(std::uint32_t board_id) {
  return board_id == kBoardTrb620 ? 30000 : 100000;
}

bool InterruptEventCountAccepted(const DeviceRecord* record, std::uint16_t per_event) {
  if (record->events_enabled == 0 || (record->event_mask & QEL_EVENT_INTERRUPT) == 0) return true;
  if (per_event == 0) return false;
  return record->event_count / per_event >= 1 && record->event_count % per_event == 0;
}

bool KernelRequest(DeviceRecord* record, DWORD code, void* in, DWORD in_size, void* out,
                   DWORD out_size) {
  DWORD returned = 0;
  return DeviceIoControl(record->kernel_handle, code, in, in_size, out, out_size, &returned,
                         nullptr) != FALSE;
}

bool AcquisitionRunning(DeviceRecord* record, std::uint16_t in_word) {
  std::uint16_t word = in_word;
  if (!KernelRequest(record, IOCTL_QEL_ACQ_STATE, &word, sizeof(word), &word, sizeof(word))) {
    return false;
  }
  return word != 0;
}

bool PrepareOverlapped(DeviceRecord* record) {
  record->overlapped.Offset = 0;
  record->overlapped.OffsetHigh = 0;
  record->overlapped.Internal = 0;
  record->overlapped.InternalHigh = 0;
  // The event of an earlier acquisition that was never stopped is not lost.
  CloseOverlappedEvent(record);
  record->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return record->overlapped.hEvent != nullptr;
}

void CloseOverlappedEvent(DeviceRecord* record) {
  if (record->overlapped.hEvent != nullptr) {
    CloseHandle(record->overlapped.hEvent);
    record->overlapped.hEvent = nullptr;
  }
}

}  // namespace qel
