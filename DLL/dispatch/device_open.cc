// DeviceOpen and DeviceClose: a device number's record, shared by every open
// of it, and its board's set-up on the first.
#include <windows.h>

#include "core/device_list.h"
#include "core/device_record.h"
#include "core/settings_store.h"
#include "dispatch/board_set_up.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t DeviceOpen(std::uint32_t device_number, DeviceHandle* handle) {
  // Nowhere to put the handle: refuse before anything changes.
  if (handle == nullptr) {
    return qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrInvalidParameter));
  }

  qel::CurrentDeviceNumber = device_number;
  qel::DeviceSettings settings;
  if (ReadDeviceSettings(&settings) != 0) return ErrNoConfiguration;

  if (qel::DeviceRecord* existing = qel::FindDevice(device_number)) {
    ++existing->reference_count;
    *handle = reinterpret_cast<DeviceHandle>(existing);
    return 0;
  }

  qel::DeviceRecord* record = CreateDevice(device_number, settings);
  if (record == nullptr) {
    return qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrNoMemory));
  }

  // A record whose kernel device could not be opened, or whose board has no
  // set-up, is not kept: the next open starts afresh (and may succeed once
  // the kernel driver is there) instead of handing out a record that can
  // never reach its card.
  std::uint32_t result = 0;
  if (record->kernel_handle == INVALID_HANDLE_VALUE) {
    result = qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrKernelOpen));
  } else {
    result = SetUpBoard(record);
  }
  if (result != 0) {
    DiscardDevice(record);
    return result;
  }
  *handle = reinterpret_cast<DeviceHandle>(record);
  return 0;
}

extern "C" QEL_API std::uint32_t DeviceClose(DeviceHandle* handle) {
  if (handle == nullptr || *handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(*handle);
  if (record->settings.board_id != kBoardTrb630) CloseEventHandles(record);
  qel::ReleaseDevice(record->device_number, handle);
  return 0;
}
