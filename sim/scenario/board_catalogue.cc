// The card models a scenario may name, from the catalogue of card models.
#include <algorithm>
#include <cctype>
#include <string>

#include "sim/cards/card_models.h"
#include "sim/scenario/scenario.h"

namespace sim {

// The returned text belongs to the catalogue row, so the caller must not free it.
const char* BoardModelName(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  return model ? model->name : nullptr;
}

std::uint16_t BoardPortSpan(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  return model ? model->port_span : 0;
}

// Only the argument is upper-cased, so a catalogue name has to be in capitals to match: "trb-621"
// becomes "TRB-621" and then compares equal to the row.
std::optional<std::uint32_t> BoardIdForModel(std::string_view model) {
  std::string upper(model);
  // The unsigned char parameter matters because std::toupper is undefined for the negative values
  // a plain char may hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const CardModel& m : CardModels()) {
    if (upper == m.name) return m.board_id;
  }
  return std::nullopt;
}

const std::vector<std::uint32_t>& KnownBoardIds() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::uint32_t> kIds = [] {
    std::vector<std::uint32_t> v;
    for (const CardModel& m : CardModels()) v.push_back(m.board_id);
    return v;
  }();
  return kIds;
}

bool IsAnalogInputBoard(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  return model && model->analog_input;
}

int AnalogOutputCount(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  return model ? model->analog_outputs : 0;
}

std::string BoardModelNames() {
  std::string names;
  for (const CardModel& m : CardModels()) {
    // The separator goes in front of each name but the first, which leaves no trailing comma.
    names += (names.empty() ? "" : ", ") + std::string(m.name);
  }
  return names;
}

}  // namespace sim
