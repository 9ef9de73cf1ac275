// MAIVoltageIn: one voltage per channel of the configured run, each scaled
// with its own gain code.

#include "analog/analog_input.h"
#include "analog/analog_refusals.h"

// Reads the run through one AIVoltageIn call per channel, after the start channel, the pointers
// and the run length have been tested. The first failure ends the run with its status, leaving the
// voltages of earlier channels already stored.
extern "C" QEL_API std::uint32_t MAIVoltageIn(DeviceHandle handle, std::uint16_t num_channels,
                                              std::uint16_t start_channel, std::uint16_t* gains,
                                              std::uint16_t trigger, float* voltages) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const std::uint16_t count = AdChannelCount(record->settings);
  if (start_channel >= count) return RefuseInputChannel(record, start_channel);
  if (gains == nullptr || voltages == nullptr) return DeviceError(record, ErrInvalidParameter);
  if (num_channels == 0 || num_channels > count) return RefuseChannelCount(record, num_channels);

  for (std::uint16_t i = 0; i < num_channels; ++i) {
    const auto channel = static_cast<std::uint16_t>((start_channel + i) % count);
    // Gains and voltages follow the position in the run, not the channel number: with 16 channels
    // and a start of 14, gains[2] belongs to channel 0.
    if (const std::uint32_t status = AIVoltageIn(handle, channel, gains[i], trigger, &voltages[i]);
        status != 0) {
      return status;
    }
  }
  return 0;
}
