// AIVoltageIn: one reading in volts. The gain code only scales the reading;
// the card amplifies with the gain the last AIConfig set.

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/gain_tables.h"

extern "C" QEL_API std::uint32_t AIVoltageIn(DeviceHandle handle, std::uint16_t channel,
                                             std::uint16_t gain, std::uint16_t trigger,
                                             float* voltage) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (channel >= AdChannelCount(record->settings)) return RefuseInputChannel(record, channel);
  const std::uint32_t board = record->settings.board_id;
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(record);
  // The gain code never reaches the card in this call. The check guards the scaling, so that
  // AIGainRange only sees codes up to the board's highest.
  if (gain > qel::HighestGainCode(board)) {
    return RefuseGain(record, gain, qel::HighestGainCode(board));
  }
  if (voltage == nullptr) return DeviceError(record, ErrInvalidParameter);

  std::uint16_t reading = 0;
  // A failed conversion returns its status unchanged and leaves *voltage as the caller had it,
  // since only the scaling below stores there.
  if (const std::uint32_t status = AIBinaryIn(handle, channel, trigger, &reading); status != 0) {
    return status;
  }
  float full_scale = 0.0f;
  float zero_count = 0.0f;
  AIGainRange(record, gain, &full_scale, &zero_count);
  // The zero count arrives as a float and is truncated to the integer AIScale takes. That count
  // maps to 0 V and kAdFullScaleCount to full_scale, on a straight line.
  AIScale(reading, full_scale, qel::kAdFullScaleCount, static_cast<std::uint16_t>(zero_count),
          voltage);
  return 0;
}
