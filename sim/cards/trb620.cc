// TRB-620 (board ID 55): the entry analog input card. Register map and the
// bits of the control, status and pacer control registers: analog_input_card.h.
// Its converter is slower than its siblings' (25 us), which is what limits
// it to 30000 samples per second. Gain codes 0-8; codes 9-15 are not decoded.
#include "sim/cards/analog_input_card.h"
#include "sim/cards/cards.h"

namespace sim {
namespace {

// Input range per gain code.
constexpr AdRange kTrb620Ranges[] = {
    {-5.0, 5.0}, {-2.5, 2.5}, {-1.25, 1.25}, {-0.625, 0.625}, {0.0, 10.0},
    {0.0, 5.0},  {0.0, 2.5},  {0.0, 1.25},   {-10.0, 10.0},
};

constexpr AnalogInputModel kTrb620 = {
    55, "TRB-620", 16, 25 * kMicrosecond, kTrb620Ranges, std::size(kTrb620Ranges),
};

}  // namespace

std::unique_ptr<Card> MakeTrb620(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<AnalogInputCard>(kTrb620, machine, jumpers);
}

}  // namespace sim
