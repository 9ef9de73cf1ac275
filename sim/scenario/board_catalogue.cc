// The card models a scenario may name.
#include <algorithm>
#include <cctype>
#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

namespace {

struct BoardName {
  std::uint32_t board_id;
  const char* model;
};

constexpr BoardName kBoards[] = {
    {55, "TRB-620"},  {109, "TRB-621"}, {110, "TRB-622"}, {177, "TRB-623"}, {147, "TRB-610"},
    {148, "TRB-630"}, {56, "TRB-640"},  {127, "TRB-650"}, {90, "TRB-660"},
};

}  // namespace

const char* BoardModelName(std::uint32_t board_id) {
  for (const BoardName& b : kBoards) {
    if (b.board_id == board_id) return b.model;
  }
  return nullptr;
}

std::optional<std::uint32_t> BoardIdForModel(std::string_view model) {
  std::string upper(model);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const BoardName& b : kBoards) {
    if (upper == b.model) return b.board_id;
  }
  return std::nullopt;
}

const std::vector<std::uint32_t>& KnownBoardIds() {
  static const std::vector<std::uint32_t> ids = [] {
    std::vector<std::uint32_t> v;
    for (const BoardName& b : kBoards) v.push_back(b.board_id);
    return v;
  }();
  return ids;
}

bool IsAnalogInputBoard(std::uint32_t board_id) {
  return board_id == 55 || board_id == 109 || board_id == 110 || board_id == 177;
}

int AnalogOutputCount(std::uint32_t board_id) {
  if (board_id == 147) return 2;
  if (board_id == 177) return 1;
  return 0;
}

}  // namespace sim
