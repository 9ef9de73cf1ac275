// AIConfig: selects one A/D channel and sets its gain. The card keeps the
// channel, the scan and the gain until the next configuration.

#include <windows.h>

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/gain_tables.h"
#include "core/port_access.h"

namespace {
// Time the amplifier and the input need after a channel or gain change.
constexpr DWORD kSettleMs = 30;
}  // namespace

extern "C" QEL_API std::uint32_t AIConfig(DeviceHandle handle, std::uint16_t channel,
                                          std::uint16_t gain) {
  using namespace qel;
  DeviceRecord* record = RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (channel >= AdChannelCount(record->settings)) return DeviceError(record, ErrInvalidChannel);
  const std::uint32_t board = record->settings.board_id;
  if (!IsAnalogInputBoard(board)) return DeviceError(record, ErrNotSupported);
  if (gain > HighestGainCode(board)) return DeviceError(record, ErrInvalidGain);

  // Point the multiplexer at the channel so that the gain write lands in its
  // gain latch, then make the channel a scan of one.
  const auto ch = static_cast<std::uint8_t>(channel);
  OutPortByte(record, kAdMuxScanOffset, ch);
  OutPortByte(record, kAdGainOffset, static_cast<std::uint8_t>(gain));
  OutPortByte(record, kAdMuxScanOffset, static_cast<std::uint8_t>((ch << 4) | ch));

  Sleep(kSettleMs);
  record->ConvDelayCount = kConfiguredDelayCount;
  return 0;
}
