// AIConfig: selects one A/D channel and sets its gain. The card keeps the
// channel, the scan and the gain until the next configuration.

#include <windows.h>

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/gain_tables.h"
#include "core/port_access.h"

namespace {
// Time the amplifier and the input need after a channel or gain change.
constexpr DWORD kSettleMs = 30;
}  // namespace

extern "C" QEL_API std::uint32_t AIConfig(DeviceHandle handle, std::uint16_t channel,
                                          std::uint16_t gain) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (channel >= AdChannelCount(record->settings)) return RefuseInputChannel(record, channel);
  const std::uint32_t board = record->settings.board_id;
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(record);
  if (gain > qel::HighestGainCode(board)) {
    return RefuseGain(record, gain, qel::HighestGainCode(board));
  }

  // Point the multiplexer at the channel so that the gain write lands in its
  // gain latch, then make the channel a scan of one.
  const auto ch = static_cast<std::uint8_t>(channel);
  OutPortByte(record, qel::kAdMuxScanOffset, ch);
  OutPortByte(record, qel::kAdGainOffset, static_cast<std::uint8_t>(gain));
  OutPortByte(record, qel::kAdMuxScanOffset, static_cast<std::uint8_t>((ch << 4) | ch));

  Sleep(kSettleMs);
  // A result still waiting in the data registers (the first-open set-up
  // starts a conversion nobody reads) was converted before this change, of
  // another channel or gain. Reading its high byte, once the settling time
  // has let a conversion in flight finish, discards it: an externally
  // triggered read then waits for a conversion of its own.
  InPortByte(record, qel::kAdHighByteOffset);
  record->ConvDelayCount = qel::kConfiguredDelayCount;
  return 0;
}
