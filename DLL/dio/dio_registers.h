// Digital I/O registers of the TRB cards, as offsets from the card's base
// address (byte registers).
#pragma once

#include <cstdint>

namespace qel {

// TRB-640 (board 56): two 8255-type groups of three ports. Ports A0, B0, C0
// at 0-2, group 0's control word at 3; ports A1, B1, C1 at 4-6, group 1's
// control word at 7. Offset 8 enables the output drivers of the ports set to
// output; offset 9 gates the outputs off (0x00) while the directions change
// and on again (0xFF) afterwards.
inline constexpr std::uint16_t kTrb640Group0ControlOffset = 3;  // TRB-640 8255 group 0 control
inline constexpr std::uint16_t kTrb640Group1ControlOffset = 7;  // TRB-640 8255 group 1 control
inline constexpr std::uint16_t kTrb640OutputEnableOffset = 8;   // TRB-640 output-enable mask
inline constexpr std::uint16_t kTrb640OutputGateOffset = 9;     // TRB-640 output gate
inline constexpr std::uint8_t kTrb640GateOff = 0x00;
inline constexpr std::uint8_t kTrb640GateOn = 0xFF;

// Output-enable mask bits of the TRB-640, by port index 0-5 (A0, B0, C0,
// A1, B1, C1).
inline constexpr std::uint8_t kTrb640OutputEnableBits[6] = {0x04, 0x02, 0x01, 0x20, 0x10, 0x08};

// 8255 mode-0 control word: the mode-set flag, and a bit per port (or half
// of port C) that is an input.
inline constexpr std::uint8_t k8255ModeSet = 0x80;
inline constexpr std::uint8_t k8255PortAInput = 0x10;
inline constexpr std::uint8_t k8255PortCUpperInput = 0x08;
inline constexpr std::uint8_t k8255PortBInput = 0x02;
inline constexpr std::uint8_t k8255PortCLowerInput = 0x01;

// TRB-630 (board 148): ports A, B, C at 4-6; a direction word at 7 (a set
// bit means input, no mode-set flag), and offset 9 strobed with 0xFF after
// the direction word to latch it.
inline constexpr std::uint16_t kTrb630PortAOffset = 4;           // TRB-630 port A
inline constexpr std::uint16_t kTrb630DirectionOffset = 7;       // TRB-630 direction word
inline constexpr std::uint16_t kTrb630DirectionLatchOffset = 9;  // TRB-630 direction latch
inline constexpr std::uint8_t kTrb630DirectionLatch = 0xFF;
inline constexpr std::uint8_t kTrb630PortAInput = 0x10;
inline constexpr std::uint8_t kTrb630PortBInput = 0x02;
inline constexpr std::uint8_t kTrb630PortCLowerInput = 0x01;
inline constexpr std::uint8_t kTrb630PortCUpperInput = 0x08;

// Analog input cards (TRB-620/621/622/623): digital input and output bytes.
// Port 0 is read and written at offset 3, port 1 at offset 11. With
// expansion boards on channel 0 (other than the KSB-560), offset 3 carries
// the expansion multiplexer's channel selection, and port 0's output moves
// to offset 11.
inline constexpr std::uint16_t kAiCardDigitalPort0Offset = 3;   // TRB-62x digital byte 0
inline constexpr std::uint16_t kAiCardDigitalPort1Offset = 11;  // TRB-62x digital byte 1

// TRB-660 (board 90): ports 0, 1, 2 at offsets 0, 2, 3.
inline constexpr std::uint16_t kTrb660PortOffsets[3] = {0, 2, 3};  // TRB-660 digital ports

// TRB-650 (board 127): one input byte at offset 1 and one output byte at
// offset 0, which reads back what it drives.
inline constexpr std::uint16_t kTrb650InputOffset = 1;   // TRB-650 digital input
inline constexpr std::uint16_t kTrb650OutputOffset = 0;  // TRB-650 digital output (readable)

// Direction codes of DigPortCfg.
inline constexpr std::uint16_t kDirInput = 0;
inline constexpr std::uint16_t kDirOutput = 1;
inline constexpr std::uint16_t kDirSplitLowIn = 3;   // bits 0-3 input, 4-7 output
inline constexpr std::uint16_t kDirSplitLowOut = 4;  // bits 0-3 output, 4-7 input

}  // namespace qel
