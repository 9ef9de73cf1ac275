// MAIBinaryIn: one raw reading per channel of the configured run, in the
// order the card's scan steps through it.

#include "analog/analog_input.h"
#include "analog/analog_refusals.h"

extern "C" QEL_API std::uint32_t MAIBinaryIn(DeviceHandle handle, std::uint16_t num_channels,
                                             std::uint16_t start_channel, std::uint16_t trigger,
                                             std::uint16_t* readings) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const std::uint16_t count = AdChannelCount(record->settings);
  if (start_channel >= count) return RefuseInputChannel(record, start_channel);
  if (readings == nullptr) return DeviceError(record, ErrInvalidParameter);
  if (num_channels == 0 || num_channels > count) return RefuseChannelCount(record, num_channels);

  // The channel numbers are only checked by AIBinaryIn; the card's scan
  // decides which input each conversion takes.
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    const auto channel = static_cast<std::uint16_t>((start_channel + i) % count);
    if (const std::uint32_t status = AIBinaryIn(handle, channel, trigger, &readings[i]);
        status != 0) {
      return status;
    }
  }
  return 0;
}
