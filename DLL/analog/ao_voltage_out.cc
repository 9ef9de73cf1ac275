// AOVoltageOut: sets a D/A channel to a voltage within its range.

#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_scaling.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "qeltrbs.h"

// The request is tested from the outside in (handle, board, channel, output kind, voltage), and
// the first failed test decides the refusal. Only a voltage that passes them all is scaled from
// the channel's settings and handed to AOBinaryOut, whose status becomes the result.
extern "C" QEL_API std::uint32_t AOVoltageOut(DeviceHandle handle, std::uint16_t channel,
                                              float voltage) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (board != kBoardTrb610 && board != kBoardTrb623) {
    return RefuseNoAnalogOutput(record, "analog outputs");
  }
  // Has to come before ao[channel] is indexed, since it limits the index to 0 or 1.
  if (channel > 1) return RefuseOutputChannel(record, channel);
  const qel::AoChannelSettings& ao = record->settings.ao[channel];
  if (AoInCurrentMode(ao)) return RefuseOutputKind(record, channel, false);
  // Both ends are accepted; a NaN is outside every range.
  if (!(voltage >= ao.voltage_low && voltage <= ao.voltage_high)) {
    return RefuseOutputValue(record, channel, voltage, false);
  }

  double code = 0.0;
  if (!AoVoltageCodeValue(board, ao, voltage, &code)) {
    return RefuseOutputKind(record, channel, false);
  }
  return AOBinaryOut(handle, channel, qel::AoOutputCode(code));
}
