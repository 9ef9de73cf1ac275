// AOCurrentOut: drives a TRB-610 channel's 4-20 mA current loop.

#include <cstdint>

#include "analog/ao_scaling.h"
#include "core/device_record.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOCurrentOut(DeviceHandle handle, std::uint16_t channel,
                                              float milliamperes) {
  using namespace qel;
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (record->settings.board_id != kTrb610) return DeviceError(record, ErrNotSupported);
  if (channel > 1) return DeviceError(record, ErrInvalidChannel);
  const AoChannelSettings& ao = record->settings.ao[channel];
  if (!AoInCurrentMode(ao)) return DeviceError(record, ErrInvalidChannel);
  if (!(milliamperes <= ao.current_high && milliamperes >= ao.current_low)) {
    return DeviceError(record, ErrOutOfRange);
  }
  // The loop always spans 4-20 mA, whatever limits the channel holds.
  return AOBinaryOut(handle, channel, AoOutputCode(AoCurrentCodeValue(milliamperes)));
}
