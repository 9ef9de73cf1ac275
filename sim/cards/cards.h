// The factories of the nine card models, one per file in sim/cards/; their
// rows in card_models.cc name them, and MakeCard (sim/card.h) picks one by
// board ID.
#pragma once

#include <memory>

#include "sim/card.h"

namespace sim {

std::unique_ptr<Card> MakeTrb620(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb621(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb622(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb623(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb610(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb630(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb640(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb650(Machine& machine, const CardJumpers& jumpers);
std::unique_ptr<Card> MakeTrb660(Machine& machine, const CardJumpers& jumpers);

}  // namespace sim
