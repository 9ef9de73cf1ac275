// The TRB-630's own port-direction register: one write-only byte that sets
// the direction of its three ports. A set bit means input:
//   bit 4 port A, bit 1 port B, bit 0 port C bits 0-3, bit 3 port C bits 4-7.
// The other bits are not decoded (bit 7 is no mode-set flag: this is not an
// 8255, and there is no port C bit set/reset). Power-on: 0x1B, all inputs.
#pragma once

#include <cstdint>

namespace sim {

class PortDirectionRegister {
 public:
  static constexpr std::uint8_t kPortAInput = 0x10;
  static constexpr std::uint8_t kPortBInput = 0x02;
  static constexpr std::uint8_t kPortCLowInput = 0x01;
  static constexpr std::uint8_t kPortCHighInput = 0x08;
  static constexpr std::uint8_t kDecodedBits = 0x1B;
  static constexpr std::uint8_t kPowerOn = 0x1B;

  void Write(std::uint8_t value) { value_ = value; }
  std::uint8_t value() const { return value_; }
  void Reset() { value_ = kPowerOn; }

  // Output masks (set bit = output line) of port 0 A, 1 B, 2 C.
  std::uint8_t OutputMask(int port) const {
    switch (port) {
      case 0:
        return (value_ & kPortAInput) ? 0x00 : 0xFF;
      case 1:
        return (value_ & kPortBInput) ? 0x00 : 0xFF;
      default:
        return static_cast<std::uint8_t>(((value_ & kPortCLowInput) ? 0x00 : 0x0F) |
                                         ((value_ & kPortCHighInput) ? 0x00 : 0xF0));
    }
  }

 private:
  std::uint8_t value_ = kPowerOn;
};

}  // namespace sim
