// The card models by name, as users type them ("TRB-621", "621" or 109).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trbdaq {

struct BoardInfo {
  std::uint32_t id;
  const char* model;  // "TRB-621"
  const char* kind;   // "analog input", ...
  bool analog_input;
  bool analog_output;
  bool counters;
  bool digital;
};

std::optional<BoardInfo> BoardById(std::uint32_t id);
// By model name (case-insensitive, "TRB-" optional) or board ID.
std::optional<BoardInfo> BoardByName(const std::string& name);
// "TRB-620, TRB-621, ..." for messages.
std::string BoardNames();

// Expansion board types by name ("KSB-540") or number (261).
std::optional<std::uint32_t> ExpansionTypeByName(const std::string& name);
const char* ExpansionName(std::uint32_t type);

}  // namespace trbdaq
