// TRB-650 (board ID 127): one 8-bit output port and one 8-bit input port.
//
// Register map (offsets from the base address):
//   W0  output port latch             R0  output latch read back
//   R1  input port
// Interrupt: the line (jumpers.irq, 0 for "Disabled") follows input bit 0,
// so the controller sees its rising edge. Offsets 1 (write), 2 and 3 are
// decoded but unused: writes are logged once, reads of 2 and 3 give 0xFF.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kTrb650OutputOffset = 0;  // W: output; R: read-back
inline constexpr std::uint16_t kTrb650InputOffset = 1;   // R: input

}  // namespace sim
