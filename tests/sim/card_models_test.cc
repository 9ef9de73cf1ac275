// The catalogue's rows against the models they make: a scenario places and
// names cards by their row, the bus by the card itself.
#include "sim/cards/card_models.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/machine.h"

namespace sim {
namespace {

TEST(CardModelsTest, EachRowMakesItsOwnCardWithTheSpanItStates) {
  Machine machine;
  std::set<std::uint32_t> ids;
  std::set<std::string> names;
  for (const CardModel& row : CardModels()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ids.insert(row.board_id).second) << "board ID listed twice";
    EXPECT_TRUE(names.insert(row.name).second) << "name listed twice";
    EXPECT_EQ(FindCardModel(row.board_id), &row);
    const std::unique_ptr<Card> card = MakeCard(row.board_id, machine, CardJumpers{});
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->board_id(), row.board_id);
    EXPECT_EQ(card->io_port_count(), row.port_span);
  }
}

TEST(CardModelsTest, AnUnknownBoardHasNoRowAndNoCard) {
  Machine machine;
  for (std::uint32_t id : {0u, 57u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FindCardModel(id), nullptr) << id;
    EXPECT_EQ(MakeCard(id, machine, CardJumpers{}), nullptr) << id;
  }
}

}  // namespace
}  // namespace sim
