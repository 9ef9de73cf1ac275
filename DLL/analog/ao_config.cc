// AOConfig: chooses the output range of a TRB-610 channel. The card's range
// is set by jumpers; the library keeps the matching range in the open
// DeviceRecord's settings so that voltages and currents scale to codes.

#include <cstdint>

#include "core/device_record.h"
#include "qeltrbs.h"

namespace {

struct RangePair {
  float high;
  float low;
};

// Ranges of the internal reference; (20, 4) is the 4-20 mA current loop.
constexpr RangePair kInternalRanges[] = {
    {10.0f, -10.0f}, {5.0f, -5.0f}, {2.5f, -2.5f}, {10.0f, 0.0f}, {5.0f, 0.0f}, {20.0f, 4.0f},
};
constexpr float kLoopHigh = 20.0f;
constexpr float kMaxReference = 10.0f;  // largest external reference, volts

bool AcceptsInternal(float high, float low) {
  for (const RangePair& pair : kInternalRanges) {
    if (pair.high == high && pair.low == low) return true;
  }
  return false;
}

// 0 to VREF or -VREF to +VREF, with VREF at most 10 V. Written so that a NaN
// in either end fails a test.
bool AcceptsExternal(float high, float low) {
  if (high > kMaxReference) return false;
  if (low < -kMaxReference) return false;
  if (high + low != 0.0f && low != 0.0f) return false;
  if (!(low < high)) return false;
  return true;
}

}  // namespace

extern "C" QEL_API std::uint32_t AOConfig(DeviceHandle handle, std::uint16_t channel,
                                          std::uint16_t reference, float maximum, float minimum) {
  using namespace qel;
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (record->settings.board_id != kTrb610) return DeviceError(record, ErrNotSupported);
  if (channel > 1) return DeviceError(record, ErrInvalidChannel);

  const bool accepted =
      reference == 0 ? AcceptsInternal(maximum, minimum) : AcceptsExternal(maximum, minimum);
  if (!accepted) return DeviceError(record, ErrInvalidRange);

  AoChannelSettings& ao = record->settings.ao[channel];
  ao.reference = reference;
  if (maximum == kLoopHigh) {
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
