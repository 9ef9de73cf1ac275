// Card and expansion board names as users type them ("TRB-621", "621", 109;
// "KSB-540", "540", 261), looked up in the library's catalogues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qeltrbs.h"

namespace trbdaq {

std::vector<QelBoard> Boards();
std::optional<QelBoard> BoardById(std::uint32_t id);
// By model name (case-insensitive, "TRB-" optional) or board ID.
std::optional<QelBoard> BoardByName(const std::string& name);
// "TRB-621", or "board 57" outside the catalogue.
std::string BoardModel(std::uint32_t id);
// "TRB-620, TRB-621, ..." for messages.
std::string BoardNames();

std::vector<QelExpansionBoard> ExpansionBoards();
// By model name or alias (case-insensitive, "KSB-" optional) or type number.
std::optional<QelExpansionBoard> ExpansionByName(const std::string& name);
// "KSB-540", or "type 300" outside the catalogue.
std::string ExpansionModel(std::uint32_t type);
std::string ExpansionNames();

}  // namespace trbdaq
