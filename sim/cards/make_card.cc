// MakeCard: the card model of a board ID.
#include "sim/cards/cards.h"
#include "sim/machine.h"

namespace sim {

// Turns a board ID into a newly built card by passing the machine and jumpers unchanged to the
// matching factory. An ID without a case gives a null pointer, not an error, so callers must test
// the result before using it.
std::unique_ptr<Card> MakeCard(std::uint32_t board_id, Machine& machine,
                               const CardJumpers& jumpers) {
  switch (board_id) {
    case 55:
      return MakeTrb620(machine, jumpers);
    case 109:
      return MakeTrb621(machine, jumpers);
    case 110:
      return MakeTrb622(machine, jumpers);
    case 177:
      return MakeTrb623(machine, jumpers);
    case 147:
      return MakeTrb610(machine, jumpers);
    case 148:
      return MakeTrb630(machine, jumpers);
    case 56:
      return MakeTrb640(machine, jumpers);
    case 127:
      return MakeTrb650(machine, jumpers);
    case 90:
      return MakeTrb660(machine, jumpers);
    default:
      return nullptr;
  }
}

}  // namespace sim
