// TRB-660 (board ID 90): three 8-bit input ports and three 8-bit output
// ports, each pair at one address.
//
// Register map (offsets from the base address):
//   R0 input port 0     W0 output port 0
//   R2 input port 1     W2 output port 1
//   R3 input port 2     W3 output port 2
// Outputs cannot be read back. Interrupt: the line (jumpers.irq, 0 for
// "Disabled") follows input port 0 bit 0. Offset 1 is decoded but unused:
// writes are logged once, reads give 0xFF.
#pragma once

#include <cstdint>

namespace sim {

// Offset of port index 0, 1, 2.
inline constexpr std::uint16_t kTrb660PortOffsets[3] = {0, 2, 3};

}  // namespace sim
