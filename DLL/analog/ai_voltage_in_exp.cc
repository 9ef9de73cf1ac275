// AIVoltageInExp: configures and reads one channel in volts, through the
// channel's expansion board when the configuration puts one there. A
// multiplexing board takes its input number from digital output byte 0
// and amplifies the input by its gain before the card sees it.

#include <cmath>

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/gain_tables.h"
#include "core/port_access.h"
#include "core/refusal.h"

namespace qel {
namespace {

// Settle times of the expansion board's multiplexer and amplifier.
constexpr std::uint32_t kMuxSelectSettleMs = 5;
constexpr std::uint32_t kMuxConfigSettleMs = 10;

}  // namespace

std::uint32_t AIVoltageInMux(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                             std::uint16_t exp_channel, float* voltage) {
  const DeviceHandle handle = HandleOf(record);
  const float board_gain = record->settings.daughters[channel].gain;

  // The full scale at the expansion board's input. An entry with gain 0
  // (the store does not prevent one) would divide by zero and report an
  // infinite or undefined voltage as a good reading; so would a gain that
  // is not a number, or one so far off that the quotient overflows or
  // vanishes. Such an entry is refused before the card is touched.
  float full_scale = 0.0f;
  float zero_count = 0.0f;
  AIGainRange(record, gain, &full_scale, &zero_count);
  const float input_full_scale = board_gain != 0.0f ? full_scale / board_gain : 0.0f;
  if (!std::isfinite(input_full_scale) || input_full_scale == 0.0f) {
    return Refuse(record, ErrInvalidParameter,
                  "the expansion board on channel %u is configured with gain %g, which cannot "
                  "scale a reading",
                  channel, static_cast<double>(board_gain));
  }

  OutPortByte(record, kDigitalOut0Offset, static_cast<std::uint8_t>(exp_channel));
  DelayMs(kMuxSelectSettleMs);
  if (const std::uint32_t status = AIConfig(handle, channel, gain); status != 0) return status;
  DelayMs(kMuxConfigSettleMs);
  std::uint16_t reading = 0;
  if (const std::uint32_t status = AIBinaryIn(handle, channel, 0, &reading); status != 0) {
    return status;
  }
  AIScale(reading, input_full_scale, kAdFullScaleCount, static_cast<std::uint16_t>(zero_count),
          voltage);
  return 0;
}

}  // namespace qel

extern "C" QEL_API std::uint32_t AIVoltageInExp(DeviceHandle handle, std::uint16_t channel,
                                                std::uint16_t gain, std::uint16_t exp_channel,
                                                float* voltage) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (voltage == nullptr) return DeviceError(record, ErrNullBuffer);
  const std::uint32_t board = record->settings.board_id;
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(record);
  if (gain > qel::HighestGainCode(board)) {
    return RefuseGain(record, gain, qel::HighestGainCode(board));
  }
  if (channel >= AdChannelCount(record->settings)) return RefuseInputChannel(record, channel);

  if (record->settings.daughters[channel].board_type == qel::kKsbNone) {
    AIConfig(handle, channel, gain);  // cannot fail: its arguments are checked above
    return AIVoltageIn(handle, channel, gain, 0, voltage);
  }
  return AIVoltageInMux(record, channel, gain, exp_channel, voltage);
}
