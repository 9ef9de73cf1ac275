// What the analog input tests share: settings as the configuration dialog
// stores them and the register accesses a test expects of a card.
#pragma once

#include <cstdint>
#include <ostream>

#include "core/device_settings.h"
#include "support/configured_device.h"

namespace trbtest {

inline qel::DeviceSettings AiSettings(std::uint32_t board_id, std::uint32_t chan_config = 0) {
  qel::DeviceSettings s = SettingsFor(board_id);
  s.ChanConfig = chan_config;
  return s;
}

// An expansion entry as the configuration dialog stores it.
inline qel::DaughterEntry Expansion(std::uint32_t type, float gain) {
  qel::DaughterEntry e{};
  e.board_type = type;
  e.gain = gain;
  e.board_count = 1;
  return e;
}

// One access to a card's registers, by offset from its base.
struct PortAccess {
  bool write;
  std::uint16_t offset;
  std::uint16_t value;
  bool operator==(const PortAccess&) const = default;
};
inline PortAccess W(std::uint16_t offset, std::uint16_t value) { return {true, offset, value}; }
inline PortAccess R(std::uint16_t offset, std::uint16_t value) { return {false, offset, value}; }

inline std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
  return os << (a.write ? "W(" : "R(") << a.offset << ", 0x" << std::hex << a.value << std::dec
            << ")";
}

}  // namespace trbtest
