// MAIConfig: configures a run of consecutive channels (wrapping past the
// last channel to channel 0) and makes the card scan it.

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "core/port_access.h"

extern "C" QEL_API std::uint32_t MAIConfig(DeviceHandle handle, std::uint16_t num_channels,
                                           std::uint16_t start_channel, std::uint16_t* gains) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const std::uint16_t count = AdChannelCount(record->settings);
  if (start_channel >= count) return RefuseInputChannel(record, start_channel);
  if (gains == nullptr) return DeviceError(record, ErrInvalidParameter);
  if (num_channels == 0 || num_channels > count) return RefuseChannelCount(record, num_channels);

  // Each channel's gain latch is set through a scan of that channel alone.
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    const auto channel = static_cast<std::uint16_t>((start_channel + i) % count);
    if (const std::uint32_t status = AIConfig(handle, channel, gains[i]); status != 0) {
      return status;
    }
  }
  const auto last = static_cast<std::uint16_t>((start_channel + num_channels - 1) % count);
  OutPortByte(record, qel::kAdMuxScanOffset,
              static_cast<std::uint8_t>((last << 4) | start_channel));
  return 0;
}
