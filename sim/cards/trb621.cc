// TRB-621 (board ID 109): analog input card, 8 us converter (up to 100000
// samples per second). Register map and bits: analog_input_card.h. Gain codes
// 0-8; codes 9-15 are not decoded.
#include "sim/cards/analog_input_card.h"
#include "sim/cards/cards.h"

namespace sim {
namespace {

// Input range per gain code.
constexpr AdRange kTrb621Ranges[] = {
    {-5.0, 5.0}, {-2.5, 2.5}, {-1.25, 1.25}, {-0.625, 0.625}, {0.0, 10.0},
    {0.0, 5.0},  {0.0, 2.5},  {0.0, 1.25},   {-10.0, 10.0},
};

constexpr AnalogInputModel kTrb621 = {
    109, "TRB-621", 16, 8 * kMicrosecond, kTrb621Ranges, std::size(kTrb621Ranges),
};

}  // namespace

std::unique_ptr<Card> MakeTrb621(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<AnalogInputCard>(kTrb621, machine, jumpers);
}

}  // namespace sim
