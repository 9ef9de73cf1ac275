/*
 * Looks cards and expansion boards up in the library's catalogues, which are read by index from 0
 * until the library returns non-zero. Lookups rebuild the list on every call, so nothing is cached
 * and callers get their own copies. A failed search gives an empty optional, while the functions
 * that make text for messages fall back to the bare number.
 */
#include "boards.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace trbdaq {

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "KSB-540" matches "ksb-540", "KSB540" and "540".
bool NameMatches(const std::string& typed, const std::string& model) {
  // Without this an empty alias would match an empty word. Only the typed side is upper-cased, so
  // catalogue names must be upper case to match.
  if (model.empty()) return false;
  const std::string upper = Upper(typed);
  const std::string number = model.substr(model.find('-') + 1);
  return upper == model || upper == number || upper == model.substr(0, model.find('-')) + number;
}

std::optional<std::uint32_t> WholeNumber(const std::string& text) {
  // Nine digits at most keep the value within 999999999, which fits 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul also takes leading blanks and signs, so the first character must be a digit.
  if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<QelBoard> Boards() {
  std::vector<QelBoard> boards;
  QelBoard board{};
  for (std::uint32_t i = 0; QelBoardAt(i, &board) == 0; ++i) boards.push_back(board);
  return boards;
}

std::optional<QelBoard> BoardById(std::uint32_t id) {
  for (const QelBoard& b : Boards()) {
    if (b.board_id == id) return b;
  }
  return std::nullopt;
}

std::optional<QelBoard> BoardByName(const std::string& name) {
  for (const QelBoard& b : Boards()) {
    if (NameMatches(name, b.model)) return b;
  }
  // Model names win over IDs: "621" finds TRB-621 before any board whose ID is 621.
  if (const auto id = WholeNumber(name)) return BoardById(*id);
  return std::nullopt;
}

std::string BoardModel(std::uint32_t id) {
  const auto board = BoardById(id);
  return board ? board->model : "board " + std::to_string(id);
}

std::string BoardNames() {
  std::string names;
  for (const QelBoard& b : Boards()) names += (names.empty() ? "" : ", ") + std::string(b.model);
  return names;
}

std::vector<QelExpansionBoard> ExpansionBoards() {
  std::vector<QelExpansionBoard> boards;
  QelExpansionBoard board{};
  for (std::uint32_t i = 0; QelExpansionBoardAt(i, &board) == 0; ++i) boards.push_back(board);
  return boards;
}

std::optional<QelExpansionBoard> ExpansionByName(const std::string& name) {
  const auto number = WholeNumber(name);
  // Name and type number are tested board by board, so the first entry that fits either way is
  // returned.
  for (const QelExpansionBoard& b : ExpansionBoards()) {
    if (NameMatches(name, b.model) || NameMatches(name, b.alias)) return b;
    if (number && *number == b.board_type) return b;
  }
  return std::nullopt;
}

std::string ExpansionModel(std::uint32_t type) {
  for (const QelExpansionBoard& b : ExpansionBoards()) {
    if (b.board_type == type) return b.model;
  }
  return "type " + std::to_string(type);
}

std::string ExpansionNames() {
  std::string names;
  for (const QelExpansionBoard& b : ExpansionBoards()) {
    names += (names.empty() ? "" : ", ") + std::string(b.model);
  }
  return names;
}

}  // namespace trbdaq
