/*
 * Maps an expansion board type to its gain choices and model names, and checks a gain against
 * those choices. The check reads the same lists that callers receive, so a gain added to a list is
 * accepted at once. The functions keep no changing state, and the pointers they return refer to
 * static data that callers must not free.
 */
#include "core/expansion_gains.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/device_settings.h"

namespace qel {

ExpansionGainList ExpansionGains(std::uint32_t board_type) {
  static const char* const k550[] = {"1", "2", "10", "50", "100", "200", "500", "1000"};
  static const char* const k520[] = {"1", "10", "50", "100", "200", "1000"};
  static const char* const k530[] = {"1", "100", "200", "500", "1000"};
  static const char* const k510[] = {"0.5", "1", "2", "10", "50", "100", "200", "1000"};
  static const char* const k540[] = {"1"};
  switch (board_type) {
    case kKsb550:
      return {k550, std::size(k550)};
    case kKsb520:
      return {k520, std::size(k520)};
    case kKsb530:
      return {k530, std::size(k530)};
    case kKsb510:
      return {k510, std::size(k510)};
    case kKsb540:
      return {k540, std::size(k540)};
    default:
      return {nullptr, 0};
  }
}

bool ExpansionGainOffered(std::uint32_t board_type, double gain) {
  const ExpansionGainList gains = ExpansionGains(board_type);
  // Without a list, a gain of exactly 1 is the sole one accepted, with no tolerance.
  if (gains.count == 0) return gain == 1.0;
  for (std::size_t i = 0; i < gains.count; ++i) {
    // The tolerance absorbs rounding in the caller's value.
    if (std::fabs(std::strtod(gains.texts[i], nullptr) - gain) < 1e-6) return true;
  }
  return false;
}

const char* ExpansionModelName(std::uint32_t board_type) {
  switch (board_type) {
    case kKsb550:
      return "KSB-550";
    case kKsb520:
      return "KSB-520";
    case kKsb530:
      return "KSB-530";
    case kKsb560:
      return "KSB-560";
    case kKsb510:
      return "KSB-510";
    case kKsb540:
      return "KSB-540";
    default:
      return nullptr;
  }
}

const char* ExpansionModelAlias(std::uint32_t board_type) {
  // No alias is an empty string, whereas a missing model name is null.
  return board_type == kKsb550 ? "KSB-551" : "";
}

}  // namespace qel
