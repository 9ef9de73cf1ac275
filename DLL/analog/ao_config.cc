// AOConfig: chooses the output range of a TRB-610 channel. The card's range
// is set by jumpers; the library keeps the matching range in the open
// DeviceRecord's settings so that voltages and currents scale to codes.

#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_ranges.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOConfig(DeviceHandle handle, std::uint16_t channel,
                                          std::uint16_t reference, float maximum, float minimum) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record->settings.board_id != kBoardTrb610) {
    return RefuseNoAnalogOutput(record, "configurable output ranges");
  }
  if (channel > 1) return RefuseOutputChannel(record, channel);

  if (!qel::Trb610RangeAccepted(reference, maximum, minimum)) {
    return Refuse(record, ErrInvalidRange, "%g to %g with the %s reference: the TRB-610 offers %s",
                  static_cast<double>(minimum), static_cast<double>(maximum),
                  reference == 0 ? "internal" : "external", qel::OutputRangesText(kBoardTrb610));
  }

  qel::AoChannelSettings& ao = record->settings.ao[channel];
  ao.reference = reference;
  if (maximum == qel::kLoopHighMilliamps) {
    ao.current_high = maximum;
    ao.current_low = minimum;
    ao.voltage_high = 0.0f;
    ao.voltage_low = 0.0f;
  } else {
    ao.voltage_high = maximum;
    ao.voltage_low = minimum;
    ao.current_high = 0.0f;
    ao.current_low = 0.0f;
  }
  return ErrSuccess;
}
