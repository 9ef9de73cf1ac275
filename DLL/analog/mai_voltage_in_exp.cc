// MAIVoltageInExp: one voltage per listed channel, each with its own gain
// and, where the channel has an expansion board, its own expansion input.

#include "analog/analog_input.h"

extern "C" QEL_API std::uint32_t MAIVoltageInExp(DeviceHandle handle, std::uint16_t num_channels,
                                                 std::uint16_t* channels, std::uint16_t* gains,
                                                 std::uint16_t* exp_channels, float* voltages) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (gains == nullptr || channels == nullptr || voltages == nullptr) {
    return DeviceError(record, ErrInvalidParameter);
  }
  if (num_channels > AdChannelCount(record->settings)) {
    return DeviceError(record, ErrInvalidParameter);
  }

  // Channels and gains are checked element by element as their turn comes.
  if (exp_channels == nullptr || record->settings.NumExpChan == 0) {
    for (std::uint16_t i = 0; i < num_channels; ++i) {
      if (const std::uint32_t status = AIConfig(handle, channels[i], gains[i]); status != 0) {
        return status;
      }
      if (const std::uint32_t status = AIVoltageIn(handle, channels[i], gains[i], 0, &voltages[i]);
          status != 0) {
        return status;
      }
    }
    return 0;
  }

  for (std::uint16_t i = 0; i < num_channels; ++i) {
    float voltage = 0.0f;
    if (const std::uint32_t status =
            AIVoltageInExp(handle, channels[i], gains[i], exp_channels[i], &voltage);
        status != 0) {
      return status;
    }
    voltages[i] = voltage;
  }
  return 0;
}
