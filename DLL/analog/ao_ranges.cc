#include "analog/ao_ranges.h"

#include "core/device_settings.h"

namespace qel {
namespace {

struct RangePair {
  float high;
  float low;
};

// Ranges of the internal reference; (20, 4) is the 4-20 mA current loop.
constexpr RangePair kTrb610Internal[] = {
    {10.0f, -10.0f}, {5.0f, -5.0f}, {2.5f, -2.5f},
    {10.0f, 0.0f},   {5.0f, 0.0f},  {kLoopHighMilliamps, kLoopLowMilliamps},
};
constexpr RangePair kTrb623Ranges[] = {{5.0f, 0.0f}, {10.0f, 0.0f}};
constexpr float kMaxReference = 10.0f;  // largest external reference, volts

template <std::size_t N>
bool InList(const RangePair (&list)[N], float high, float low) {
  for (const RangePair& pair : list) {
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

bool Trb610RangeAccepted(std::uint16_t reference, float high, float low) {
  return reference == 0 ? InList(kTrb610Internal, high, low) : AcceptsExternal(high, low);
}

bool Trb623RangeAccepted(float high, float low) { return InList(kTrb623Ranges, high, low); }

const char* OutputRangesText(std::uint32_t board_id) {
  if (board_id == kBoardTrb623) return "0 to 5 V and 0 to 10 V";
  return "-10 to 10, -5 to 5, -2.5 to 2.5, 0 to 10 and 0 to 5 V, 4 to 20 mA, and with the "
         "external reference 0 to VREF or -VREF to VREF for a VREF up to 10 V";
}

}  // namespace qel
