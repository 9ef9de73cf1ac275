// The gains each expansion board type offers, as the configuration dialog
// lists them and as the stored "Daughter" entries may hold them: the boards'
// gain jumpers. The KSB-560 (and an unknown type) has no gain choice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

struct ExpansionGainList {
  const char* const* texts;  // "1", "10", ... ("0.5" on the KSB-510)
  std::size_t count;
};

ExpansionGainList ExpansionGains(std::uint32_t board_type);

// Whether `gain` is one of the type's gains (a type without a choice takes 1).
bool ExpansionGainOffered(std::uint32_t board_type, double gain);

// The board types in order (256 to 261) and their model names ("KSB-540";
// the KSB-550 is also sold as the KSB-551). Null name for another type.
inline constexpr std::uint32_t kFirstExpansionType = 256;
inline constexpr std::uint32_t kLastExpansionType = 261;
const char* ExpansionModelName(std::uint32_t board_type);
const char* ExpansionModelAlias(std::uint32_t board_type);

}  // namespace qel
