// AOScale: the D/A code a voltage would give on a channel, without writing
// the card.

#include <cmath>
#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_scaling.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOScale(DeviceHandle handle, std::uint16_t channel, float voltage,
                                         std::uint16_t* value) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (board != kBoardTrb610 && board != kBoardTrb623) {
    return RefuseNoAnalogOutput(record, "analog outputs");
  }
  if (channel > 1) return RefuseOutputChannel(record, channel);
  if (value == nullptr) return DeviceError(record, ErrInvalidParameter);
  // The voltage is not held to the range, but it must be a number.
  if (!std::isfinite(voltage)) return Refuse(record, ErrOutOfRange, "the voltage is not a number");

  double code = 0.0;
  if (!AoVoltageCodeValue(board, record->settings.ao[channel], voltage, &code)) {
    // No voltage range on this channel (current loop or never configured).
    return RefuseOutputKind(record, channel, false);
  }
  // Not limited to 0-4095: the caller sees where the voltage falls.
  *value = qel::AoLow16Bits(code);
  return ErrSuccess;
}
