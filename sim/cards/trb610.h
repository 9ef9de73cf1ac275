// TRB-610 (board ID 147): two 12-bit D/A outputs.
//
// Register map (offsets from the base address; all write only, reads 0xFF):
//   W0  channel 0 code bits 7-0 (held until the high byte)
//   W1  channel 0 code bits 11-8 in bits 3-0; loads the channel's code
//   W2  channel 1 code bits 7-0
//   W3  channel 1 code bits 11-8; loads the channel's code
//   W4  synchronous update: with the SYNC jumper (jumpers.sync_ao) the codes
//       loaded by W1 and W3 reach both outputs together on this write;
//       without it a load reaches its output at once and W4 does nothing
//   W5  output enable: bit 0 = 1 connects the outputs; 0 (the power-on
//       state) holds them at 0 V / 0 mA. The driver writes 0xFF before every
//       channel write.
// Output ranges are jumpers (jumpers.ao[channel]): internal reference
// +/-10, +/-5, +/-2.5, 0-10 or 0-5 V; external reference 0 to VREF or
// +/-VREF (high = VREF); or a 4-20 mA current loop. Code 0 is the low end,
// one step is (high - low) / 4096; the loop gives 4 + 16 * code / 4096 mA.
// Writes to offsets 6 and 7 are logged once.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kTrb610Ch0LowOffset = 0;   // W: channel 0 bits 7-0
inline constexpr std::uint16_t kTrb610Ch0HighOffset = 1;  // W: channel 0 bits 11-8, loads
inline constexpr std::uint16_t kTrb610Ch1LowOffset = 2;   // W: channel 1 bits 7-0
inline constexpr std::uint16_t kTrb610Ch1HighOffset = 3;  // W: channel 1 bits 11-8, loads
inline constexpr std::uint16_t kTrb610SyncOffset = 4;     // W: synchronous update
inline constexpr std::uint16_t kTrb610EnableOffset = 5;   // W: bit 0 output enable
inline constexpr std::uint8_t kTrb610OutputEnable = 0x01;

}  // namespace sim
