// The 8255 programmable peripheral interface in mode 0 (basic input and
// output): ports A, B and C, port C as two 4-bit halves.
//
// Registers: 0 port A, 1 port B, 2 port C, 3 control word (write only; reads
// float high).
// Control word, bit 7 = 1 (mode set): bits 6-5 group A mode, bit 4 port A
// input, bit 3 port C upper input, bit 2 group B mode, bit 1 port B input,
// bit 0 port C lower input. A mode set clears all output latches, as the
// chip does. Modes 1 and 2 (strobed I/O) are not modelled: the ports then
// behave as in mode 0 and the use is logged once.
// Control word, bit 7 = 0: bit set/reset of port C, bits 3-1 the bit, bit 0
// the level.
// Reset: control word 0x9B, all ports input.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chips/digital_port.h"
#include "sim/clock.h"

namespace sim {

class I8255 {
 public:
  static constexpr std::uint16_t kControlOffset = 3;
  static constexpr std::uint8_t kResetControl = 0x9B;

  explicit I8255(const Clock& clock);

  std::uint8_t Read(std::uint16_t offset) const;
  void Write(std::uint16_t offset, std::uint8_t value);
  void Reset();

  std::uint8_t control() const { return control_; }
  // Port 0 A, 1 B, 2 C.
  DigitalPort& port(int i) { return ports_[i]; }
  const DigitalPort& port(int i) const { return ports_[i]; }

 private:
  void ApplyDirections();

  const Clock& clock_;
  std::uint8_t control_ = kResetControl;
  std::array<DigitalPort, 3> ports_;
  bool logged_strobed_mode_ = false;
};

}  // namespace sim
