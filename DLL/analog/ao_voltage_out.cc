// AOVoltageOut: sets a D/A channel to a voltage within its range.

#include <cstdint>

#include "analog/ao_scaling.h"
#include "core/device_record.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOVoltageOut(DeviceHandle handle, std::uint16_t channel,
                                              float voltage) {
  using namespace qel;
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (board != kTrb610 && board != kTrb623) return DeviceError(record, ErrNotSupported);
  if (channel > 1) return DeviceError(record, ErrInvalidChannel);
  const AoChannelSettings& ao = record->settings.ao[channel];
  if (AoInCurrentMode(ao)) return DeviceError(record, ErrInvalidChannel);
  // Both ends are accepted; a NaN is outside every range.
  if (!(voltage >= ao.voltage_low && voltage <= ao.voltage_high)) {
    return DeviceError(record, ErrOutOfRange);
  }

  double code = 0.0;
  if (!AoVoltageCodeValue(board, ao, voltage, &code)) {
    return DeviceError(record, ErrInvalidChannel);
  }
  return AOBinaryOut(handle, channel, AoOutputCode(code));
}
