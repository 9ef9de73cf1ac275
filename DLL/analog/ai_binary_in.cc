// AIBinaryIn: one raw reading of the channel the multiplexer points at, by
// software trigger (mode 0) or from the external trigger (any other mode).

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "core/port_access.h"
#include "core/refusal.h"

extern "C" QEL_API std::uint32_t AIBinaryIn(DeviceHandle handle, std::uint16_t channel,
                                            std::uint16_t trigger, std::uint16_t* reading) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  // The channel is only checked: the card converts what the last
  // configuration selected.
  if (channel >= AdChannelCount(record->settings)) return RefuseInputChannel(record, channel);
  if (!qel::IsAnalogInputBoard(record->settings.board_id)) return RefuseNoAnalogInput(record);
  if (reading == nullptr) return DeviceError(record, ErrInvalidParameter);

  if (trigger == 0) {
    OutPortByte(record, qel::kAdControlOffset, qel::kAdControlSoftwareTrigger);
    const std::uint16_t value = AIConvertOnce(record, record->ConvDelayCount);
    *reading = value;
    if (value != qel::kConversionTimedOut) return 0;
    return Refuse(record, ErrConversionTimeout,
                  "the converter reported no result within %d status reads",
                  qel::kConversionPollLimit);
  }

  // External trigger: take a conversion the trigger has already started;
  // never wait for one. The caller polls until a result is there.
  OutPortByte(record, qel::kAdControlOffset, qel::kAdControlExternalTrigger);
  if ((InPortByte(record, qel::kAdStatusOffset) & qel::kAdStatusBusy) != 0) {
    return Refuse(record, ErrDataNotReady,
                  "no conversion started by the external trigger has finished (is a trigger "
                  "connected?)");
  }
  const std::uint16_t low = InPortByte(record, qel::kAdLowByteOffset);
  const std::uint16_t high = InPortByte(record, qel::kAdHighByteOffset);
  *reading = qel::AssembleReading(low, high);
  return 0;
}
