// TRB-640 (board ID 56): 48 digital lines on two 8255s in mode 0
// (sim/chips/i8255.h), with line buffers and two input interrupts.
//
// Register map (offsets from the base address):
//   R/W0-2 ports A0, B0, C0           W3 8255 control word, group 0
//   R/W4-6 ports A1, B1, C1           W7 8255 control word, group 1
//   R/W8   output-enable mask: a port drives its lines only when its 8255
//          programs it as output and its bit here is set:
//            C0 0x01, B0 0x02, A0 0x04, C1 0x08, B1 0x10, A1 0x20
//   R/W9   card control:
//            bit 0 line buffers enabled (0: every output floats; the driver
//                  writes 0x00 here before it reprograms directions and 0xFF
//                  after)
//            bit 1 PC00 interrupt enabled: the first line (jumpers.irq)
//                  follows input C0 bit 0 (while C0's low half is input)
//            bit 2 PC10 interrupt enabled: the second line (jumpers.irq2)
//                  follows input C1 bit 0
// Power-on: both 8255s all input (control 0x9B), mask 0, control 0.
// Offsets 10-15 are decoded but unused: writes are logged once, reads 0xFF.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kTrb640Group0Offset = 0;      // 8255 group 0: 0-3
inline constexpr std::uint16_t kTrb640Group1Offset = 4;      // 8255 group 1: 4-7
inline constexpr std::uint16_t kTrb640OutputMaskOffset = 8;  // output-enable mask
inline constexpr std::uint16_t kTrb640ControlOffset = 9;     // card control
inline constexpr std::uint8_t kTrb640BuffersEnabled = 0x01;
inline constexpr std::uint8_t kTrb640Pc00IntEnable = 0x02;
inline constexpr std::uint8_t kTrb640Pc10IntEnable = 0x04;
// Output-enable mask bit of each port index (A0, B0, C0, A1, B1, C1).
inline constexpr std::uint8_t kTrb640MaskBits[6] = {0x04, 0x02, 0x01, 0x20, 0x10, 0x08};

}  // namespace sim
