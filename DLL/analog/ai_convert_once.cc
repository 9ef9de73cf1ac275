// AIConvertOnce: one software-started A/D conversion with a bounded wait.

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "core/port_access.h"

namespace qel {

std::uint16_t AIConvertOnce(DeviceRecord* record, std::uint16_t delay_count) {
  OutPortByte(record, kAdStartOffset, 0);

  // Every status read is a request to the kernel driver, so the wait is
  // bounded by a count of re-reads rather than by time. Running out of
  // re-reads is a time-out even when the last one saw the result arrive.
  int remaining = kConversionPollLimit;
  std::uint16_t status = InPortByte(record, kAdStatusOffset);
  while ((status & kAdStatusBusy) != 0 && remaining > 0) {
    status = InPortByte(record, kAdStatusOffset);
    --remaining;
  }
  if (remaining == 0) return kConversionTimedOut;

  // After a channel or gain change the data path needs a little longer than
  // the converter: spend it in dummy reads.
  for (int i = 1; i < delay_count; ++i) InPortByte(record, kAdDelayReadOffset);

  const std::uint16_t low = InPortByte(record, kAdLowByteOffset);
  const std::uint16_t high = InPortByte(record, kAdHighByteOffset);
  return AssembleReading(low, high);
}

}  // namespace qel
