// The acquisition's named events: the kernel driver creates
// "QEL_EVT_INTERRUPT", "QEL_EVT_BUFCHANGE", "QEL_EVT_TERMINATED" and
// "QEL_EVT_OVERRUN" followed by the device number; the library opens them
// and lets the application wait for the next one.

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "acquisition/acquisition.h"
#include "core/device_list.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace qel {
namespace {

constexpr const char* kEventPrefixes[4] = {QEL_EVT_INTERRUPT_PREFIX, QEL_EVT_BUFCHANGE_PREFIX,
                                           QEL_EVT_TERMINATED_PREFIX, QEL_EVT_OVERRUN_PREFIX};
constexpr std::uint16_t kEventKinds[4] = {QEL_EVENT_INTERRUPT, QEL_EVENT_BUFCHANGE,
                                          QEL_EVENT_TERMINATED, QEL_EVENT_OVERRUN};

// The cards that raise events (all but the TRB-610).
constexpr std::uint32_t kBoardsWithEvents[] = {kBoardTrb620, kBoardTrb621, kBoardTrb622,
                                               kBoardTrb623, kBoardTrb630, kBoardTrb640,
                                               kBoardTrb650, kBoardTrb660};

bool EventsSupported(std::uint32_t board_id) {
  return std::find(std::begin(kBoardsWithEvents), std::end(kBoardsWithEvents), board_id) !=
         std::end(kBoardsWithEvents);
}

}  // namespace

// Opens the device's four events by name; 0, or 37 at the first that is
// missing (those opened before it stay open).
std::uint32_t OpenEventHandles(DeviceRecord* record) {
  if (record->events_enabled == 0) return 0;
  for (int i = 0; i < 4; ++i) {
    char name[48];
    std::snprintf(name, sizeof(name), "%s%d", kEventPrefixes[i],
                  static_cast<int>(record->device_number & 0xFFFFFu));
    record->event_handles[i] = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    if (record->event_handles[i] == nullptr) return ErrEventObject;
  }
  return 0;
}

}  // namespace qel

extern "C" QEL_API std::uint32_t EnableEvent(DeviceHandle handle, std::uint16_t mask,
                                             std::uint16_t enable, std::uint16_t count) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  if (!qel::EventsSupported(r->settings.board_id)) return DeviceError(r, ErrNotSupported);
  if (count == 0) return DeviceError(r, ErrInvalidParameter);
  if (mask > 15) return DeviceError(r, ErrEventState);

  CloseEventHandles(r);
  r->events_enabled = enable;
  r->event_mask = mask;
  r->event_count = count;
  for (HANDLE& event : r->event_handles) event = nullptr;
  KernelRequest(r, IOCTL_QEL_ENABLE_EVENTS, nullptr, 0, nullptr, 0);
  return OpenEventHandles(r) == ErrEventObject ? DeviceError(r, ErrEventObject) : 0;
}

extern "C" QEL_API std::uint32_t CheckEvent(DeviceHandle handle, std::uint16_t* event_type,
                                            std::uint32_t timeout_ms) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  for (HANDLE event : r->event_handles) {
    if (event == nullptr) return DeviceError(r, ErrEventState);
  }
  std::uint16_t ignored = 0;
  std::uint16_t* type = event_type != nullptr ? event_type : &ignored;

  const DWORD outcome = WaitForMultipleObjects(4, r->event_handles, FALSE, timeout_ms);
  if (outcome == WAIT_TIMEOUT) {
    *type = 0;
    return DeviceError(r, ErrEventTimeout);
  }
  if (outcome >= WAIT_OBJECT_0 + 4) {
    // The wait itself failed (a handle closed under it): nothing was
    // reported, and the caller is told so rather than handed a success.
    *type = 0;
    return DeviceError(r, ErrEventState);
  }
  const DWORD index = outcome - WAIT_OBJECT_0;
  if (index == qel::kEventTerminated && r->terminated != 1) {
    // The acquisition ended by itself: finish it on the caller's behalf.
    FAITerminate(handle);
    r->terminated = 0;
  }
  *type = qel::kEventKinds[index];
  ResetEvent(r->event_handles[index]);
  return 0;
}
