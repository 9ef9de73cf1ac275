// QelInputRangeFor: the narrowest input range of a card that holds a
// voltage, the choice the thermocouple read makes for its cold-junction
// sensor, offered to applications choosing a gain for an unknown signal.

#include <cmath>

#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/thermocouple.h"
#include "core/board_catalogue.h"
#include "core/board_resources.h"
#include "core/refusal.h"

namespace qel {
namespace {

// The TRB-622's ranges are its own: the narrowest of its descriptor's
// ranges that holds the voltage, bipolar before unipolar at equal span.
bool HighGainRangeFor(float volts, std::uint16_t* gain) {
  const DeviceFeatures* features = FindBoardFeatures(kBoardTrb622);
  const RangeEntry* best = nullptr;
  for (std::uint32_t i = 0; i < features->range_count && i < QEL_MAX_RANGE_ENTRIES; ++i) {
    const RangeEntry& r = features->ranges[i];
    if (!(r.low <= volts && volts <= r.high)) continue;
    const float span = r.high - r.low;
    if (best == nullptr || span < best->high - best->low ||
        (span == best->high - best->low && r.low < 0.0f && best->low >= 0.0f)) {
      best = &r;
    }
  }
  if (best == nullptr) return false;
  *gain = static_cast<std::uint16_t>(best->gain_code);
  return true;
}

}  // namespace
}  // namespace qel

extern "C" QEL_API std::uint32_t QelInputRangeFor(DeviceHandle handle, float volts,
                                                  std::uint16_t* gain) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const std::uint32_t board = record->settings.board_id;
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(record);
  if (gain == nullptr) return DeviceError(record, ErrInvalidParameter);
  bool found = false;
  if (board == kBoardTrb622) {
    found = qel::HighGainRangeFor(volts, gain);
  } else {
    qel::RangeRecord range{};
    found = AIRangeForVoltage(volts, &range) != 0;
    if (found) *gain = static_cast<std::uint16_t>(range.gain);
  }
  if (!found) {
    return Refuse(record, ErrOutOfRange,
                  "%g V is outside every input range of the %s (-10 to 10 V)",
                  static_cast<double>(volts), qel::BoardModelText(board));
  }
  return 0;
}
