// AOCurrentOut: drives a TRB-610 channel's 4-20 mA current loop.

#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_scaling.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "qeltrbs.h"

// Converts the current to a code and leaves the register writes to AOBinaryOut. For 12 mA the code
// is (12 - 4) * 4096 / 16 = 2048; 20 mA gives 4096, which AoOutputCode lowers to 4095.
extern "C" QEL_API std::uint32_t AOCurrentOut(DeviceHandle handle, std::uint16_t channel,
                                              float milliamperes) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record->settings.board_id != kBoardTrb610) {
    return RefuseNoAnalogOutput(record, "current loop outputs");
  }
  if (channel > 1) return RefuseOutputChannel(record, channel);
  const qel::AoChannelSettings& ao = record->settings.ao[channel];
  if (!AoInCurrentMode(ao)) return RefuseOutputKind(record, channel, true);
  // Written as a negated in-range test so that a NaN, which fails both comparisons, is refused
  // too.
  if (!(milliamperes <= ao.current_high && milliamperes >= ao.current_low)) {
    return RefuseOutputValue(record, channel, milliamperes, true);
  }
  // The loop always spans 4-20 mA, whatever limits the channel holds.
  return AOBinaryOut(handle, channel, qel::AoOutputCode(qel::AoCurrentCodeValue(milliamperes)));
}
