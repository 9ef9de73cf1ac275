// Gain tables of the analog input cards. The TRB-620, TRB-621 and TRB-623
// share one programmable-gain amplifier; the TRB-622 has a high-gain one
// with its own ranges and three more codes. Codes 0-3 and 8 and up are
// bipolar (reading 2047 is 0 V), codes 4-7 unipolar (reading 0 is 0 V).

#include "analog/gain_tables.h"

#include <iterator>

#include "core/device_settings.h"

namespace qel {
namespace {

// Full-scale volts by gain code.
constexpr float kStandardFullScale[] = {5.0f, 2.5f, 1.25f, 0.625f, 10.0f, 5.0f, 2.5f, 1.25f, 10.0f};
constexpr float kHighGainFullScale[] = {5.0f, 0.5f,  0.05f, 0.005f, 10.0f, 1.0f,
                                        0.1f, 0.01f, 10.0f, 1.0f,   0.1f,  0.01f};

constexpr std::uint16_t kFirstUnipolarCode = 4;
constexpr std::uint16_t kLastUnipolarCode = 7;
constexpr float kBipolarZeroCount = 2047.0f;
constexpr float kUnipolarZeroCount = 0.0f;

}  // namespace

std::uint16_t HighestGainCode(std::uint32_t board_id) {
  return board_id == kBoardTrb622 ? std::size(kHighGainFullScale) - 1
                                  : std::size(kStandardFullScale) - 1;
}

void AIGainRange(const DeviceRecord* record, std::uint16_t gain, float* full_scale,
                 float* zero_count) {
  switch (record->settings.board_id) {
    case kBoardTrb620:
    case kBoardTrb621:
    case kBoardTrb623:
      if (gain < std::size(kStandardFullScale)) *full_scale = kStandardFullScale[gain];
      break;
    case kBoardTrb622:
      if (gain < std::size(kHighGainFullScale)) *full_scale = kHighGainFullScale[gain];
      break;
    default:
      break;
  }
  *zero_count = (gain >= kFirstUnipolarCode && gain <= kLastUnipolarCode) ? kUnipolarZeroCount
                                                                          : kBipolarZeroCount;
}

}  // namespace qel
