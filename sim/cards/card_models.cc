// The rows of the nine card models, and MakeCard over them.
#include "sim/cards/card_models.h"

#include <iterator>

#include "sim/cards/cards.h"

namespace sim {

namespace {

// clang-format off
constexpr CardModel kModels[] = {
  // id   name       factory      span  A/D    D/A sync   loop   dio cnt
  {55,  "TRB-620", MakeTrb620, 16,  true,  0, false, false, 2, 1},
  {109, "TRB-621", MakeTrb621, 16,  true,  0, false, false, 2, 1},
  {110, "TRB-622", MakeTrb622, 16,  true,  0, false, false, 2, 0},
  {177, "TRB-623", MakeTrb623, 32,  true,  1, false, false, 2, 1},
  {147, "TRB-610", MakeTrb610, 8,   false, 2, true,  true,  0, 0},
  {148, "TRB-630", MakeTrb630, 16,  false, 0, false, false, 3, 3},
  {56,  "TRB-640", MakeTrb640, 16,  false, 0, false, false, 6, 0},
  {127, "TRB-650", MakeTrb650, 4,   false, 0, false, false, 1, 0},
  {90,  "TRB-660", MakeTrb660, 4,   false, 0, false, false, 3, 0},
};
// clang-format on

}  // namespace

std::span<const CardModel> CardModels() { return kModels; }

const CardModel* FindCardModel(std::uint32_t board_id) {
  for (const CardModel& model : kModels) {
    if (model.board_id == board_id) return &model;
  }
  return nullptr;
}

std::unique_ptr<Card> MakeCard(std::uint32_t board_id, Machine& machine,
                               const CardJumpers& jumpers) {
  const CardModel* model = FindCardModel(board_id);
  return model ? model->make(machine, jumpers) : nullptr;
}

}  // namespace sim
