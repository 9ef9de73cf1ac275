// TRB-630 (board ID 148): 24 digital lines in three ports of programmable
// direction (port C in two halves) and an 8254 with three user counters.
//
// Register map (offsets from the base address):
//   R/W0-2 8254 counters 0-2          W3  8254 control word
//   R/W4   port A    R/W5 port B    R/W6 port C
//          (reads: the input lines on input bits, the latch on output bits;
//          writes: the output latch)
//   R/W7   direction register (sim/chips/port_direction_register.h): a set
//          bit means input: bit 4 A, bit 1 B, bit 0 C bits 0-3, bit 3 C bits
//          4-7. Power-on 0x1B, all inputs. Latches keep their values across
//          direction changes.
//   R/W9   card control:
//            bit 0 output drivers enabled (off at power-on: the lines of
//                  output ports float until the driver has set directions)
//            bit 1 interrupt enabled: the line (jumpers.irq) follows input
//                  PC0 (port C bit 0, while port C's low half is input), so
//                  the controller sees PC0's rising edge
// Counters: each counts the on-board 10 MHz crystal, or its external clock
// input when a pulse source is wired to it (the clock jumper in position
// EXT; SetCounterClock). Gates are tied high.
// Offsets 8 and 10-15 are decoded by the card but not used: writes are
// logged once, reads give 0xFF.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kTrb630TimerOffset = 0;      // 0-3: 8254
inline constexpr std::uint16_t kTrb630PortAOffset = 4;      // ports A, B, C: 4, 5, 6
inline constexpr std::uint16_t kTrb630DirectionOffset = 7;  // direction register
inline constexpr std::uint16_t kTrb630ControlOffset = 9;    // card control
inline constexpr std::uint8_t kTrb630OutputsEnabled = 0x01;
inline constexpr std::uint8_t kTrb630IntEnable = 0x02;
inline constexpr double kTrb630CrystalHz = 10e6;

}  // namespace sim
