// TRB-622 (board ID 110): the high-gain analog input card, 8 us converter.
// Register map and bits: analog_input_card.h. Gain codes 0-11 select the
// high-gain ranges below; codes 12-15 are not decoded. (The rate limits the
// driver applies at high gains come from the amplifier's settling time,
// which this model does not simulate: a conversion reads the input exactly.)
#include "sim/cards/analog_input_card.h"
#include "sim/cards/cards.h"

namespace sim {
namespace {

// Input range per gain code.
constexpr AdRange kTrb622Ranges[] = {
    {-5.0, 5.0}, {-0.5, 0.5}, {-0.05, 0.05}, {-0.005, 0.005}, {0.0, 10.0}, {0.0, 1.0},
    {0.0, 0.1},  {0.0, 0.01}, {-10.0, 10.0}, {-1.0, 1.0},     {-0.1, 0.1}, {-0.01, 0.01},
};

constexpr AnalogInputModel kTrb622 = {
    110, "TRB-622", 16, 8 * kMicrosecond, kTrb622Ranges, std::size(kTrb622Ranges),
};

}  // namespace

std::unique_ptr<Card> MakeTrb622(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<AnalogInputCard>(kTrb622, machine, jumpers);
}

}  // namespace sim
