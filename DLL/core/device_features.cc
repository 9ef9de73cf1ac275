// DeviceGetFeatures: hands a host the constant descriptor of the device's
// card, so that it can learn channel counts, resolutions and input ranges
// without knowing the card.

#include <cstring>

#include "core/board_catalogue.h"
#include "core/device_record.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t DeviceGetFeatures(DeviceHandle handle, void* features,
                                                   std::uint16_t /*reserved*/) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const DeviceFeatures* descriptor = qel::FindBoardFeatures(record->settings.board_id);
  if (descriptor == nullptr) return qel::DeviceError(record, ErrNotSupported);
  // The whole descriptor is written, so a buffer must be given.
  if (features == nullptr) return qel::DeviceError(record, ErrInvalidParameter);
  std::memcpy(features, descriptor, sizeof(DeviceFeatures));
  return 0;
}
