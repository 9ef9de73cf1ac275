// MakeCard: the card model of a board ID.
#include "sim/card.h"
#include "sim/machine.h"

namespace sim {

std::unique_ptr<Card> MakeCard(std::uint32_t board_id, Machine& machine,
                               const CardJumpers& jumpers) {
  switch (board_id) {
    default:
      return nullptr;
  }
}

}  // namespace sim
