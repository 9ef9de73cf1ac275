#include "boards.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace trbdaq {

namespace {

constexpr BoardInfo kBoards[] = {
    {55, "TRB-620", "analog input", true, false, false, true},
    {109, "TRB-621", "analog input", true, false, false, true},
    {110, "TRB-622", "analog input (high gain)", true, false, false, true},
    {177, "TRB-623", "analog input with analog output", true, true, true, true},
    {147, "TRB-610", "analog output", false, true, false, true},
    {148, "TRB-630", "digital I/O and counters", false, false, true, true},
    {56, "TRB-640", "48-line digital I/O", false, false, false, true},
    {127, "TRB-650", "digital I/O", false, false, false, true},
    {90, "TRB-660", "digital I/O", false, false, false, true},
};

struct ExpansionName {
  std::uint32_t type;
  const char* name;
};
constexpr ExpansionName kExpansions[] = {
    {256, "KSB-550"}, {257, "KSB-520"}, {258, "KSB-530"},
    {259, "KSB-560"}, {260, "KSB-510"}, {261, "KSB-540"},
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::optional<BoardInfo> BoardById(std::uint32_t id) {
  for (const BoardInfo& b : kBoards) {
    if (b.id == id) return b;
  }
  return std::nullopt;
}

std::optional<BoardInfo> BoardByName(const std::string& name) {
  const std::string upper = Upper(name);
  for (const BoardInfo& b : kBoards) {
    const std::string model = b.model;
    if (upper == model || upper == model.substr(4) || upper == "TRB" + model.substr(4)) return b;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(name.c_str(), &end, 10);
  if (!name.empty() && *end == '\0') return BoardById(static_cast<std::uint32_t>(id));
  return std::nullopt;
}

std::string BoardNames() {
  std::string names;
  for (const BoardInfo& b : kBoards) names += (names.empty() ? "" : ", ") + std::string(b.model);
  return names;
}

std::optional<std::uint32_t> ExpansionTypeByName(const std::string& name) {
  const std::string upper = Upper(name);
  for (const auto& e : kExpansions) {
    const std::string n = e.name;
    if (upper == n || upper == n.substr(4) || upper == std::to_string(e.type)) return e.type;
  }
  if (upper == "KSB-551" || upper == "551") return 256;
  return std::nullopt;
}

const char* ExpansionName(std::uint32_t type) {
  for (const auto& e : kExpansions) {
    if (e.type == type) return e.name;
  }
  return "none";
}

}  // namespace trbdaq
