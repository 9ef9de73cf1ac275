// Synchronous output of the TRB-610: with the card jumpered for it, channel
// writes are held until a strobe of offset 4 loads both converters at once.
// The library does not program the mode; the configuration records it.

#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_registers.h"
#include "core/device_record.h"
#include "core/port_access.h"
#include "core/refusal.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t EnableSyncAO(DeviceHandle handle, std::uint16_t enable) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record->settings.board_id != kBoardTrb610) {
    return RefuseNoAnalogOutput(record, "synchronous output");
  }
  if (enable != 0 && record->settings.SyncAO == 0) {
    return Refuse(record, ErrInvalidParameter,
                  "synchronous output is not enabled in the device's configuration");
  }
  return ErrSuccess;
}

extern "C" QEL_API std::uint32_t WriteSyncAO(DeviceHandle handle) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record->settings.board_id != kBoardTrb610) {
    return RefuseNoAnalogOutput(record, "synchronous output");
  }
  OutPortByte(record, qel::kTrb610SyncUpdateOffset, qel::kTrb610Strobe);
  return ErrSuccess;
}
