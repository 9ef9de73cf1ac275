// ParseHexText: the value of a base-address list entry such as "0x3f8".
#include <cctype>
#include <cstring>

#include "ConfigDlg/config_assert.h"
#include "ConfigDlg/config_common.h"

namespace qel {
namespace {

std::uint32_t Power16(int i_nPow) {
  CONFIG_ASSERT(i_nPow >= 0);
  std::uint32_t power = 1;
  for (int i = 0; i < i_nPow; ++i) power *= 16;
  return power;
}

}  // namespace

std::uint32_t ParseHexText(const char* text) {
  if (text == nullptr) return 0;
  const int length = static_cast<int>(std::strlen(text));
  std::uint32_t value = 0;
  // From the last character (the least significant digit) back to the
  // third; the "0x" prefix is skipped unchecked.
  for (int at = length - 1, position = 0; at >= 2; --at, ++position) {
    const char c = text[at];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower < 'a' || lower > 'f') return 0xFFFFFFFFu;
      digit = static_cast<std::uint32_t>(lower - 'a' + 10);
    }
    value += digit * Power16(position);
  }
  return value;
}

}  // namespace qel
