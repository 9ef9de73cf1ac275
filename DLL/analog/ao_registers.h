// D/A registers of the two cards with analog outputs, as offsets from the
// card's base address. All are write-only byte registers.
#pragma once

#include <cstdint>

namespace qel {

// TRB-610 (board 147): two 12-bit D/A channels, each written as a low byte
// and a high nibble. Offset 5 is strobed with 0xFF before every channel
// write; offset 4 loads both channels' held codes into the converters
// together when the card is jumpered for synchronous output.
inline constexpr std::uint16_t kTrb610Ch0LowOffset = 0;      // TRB-610 channel 0, code bits 7-0
inline constexpr std::uint16_t kTrb610Ch0HighOffset = 1;     // TRB-610 channel 0, code bits 11-8
inline constexpr std::uint16_t kTrb610Ch1LowOffset = 2;      // TRB-610 channel 1, code bits 7-0
inline constexpr std::uint16_t kTrb610Ch1HighOffset = 3;     // TRB-610 channel 1, code bits 11-8
inline constexpr std::uint16_t kTrb610SyncUpdateOffset = 4;  // TRB-610 synchronous update strobe
inline constexpr std::uint16_t kTrb610WritePrepOffset = 5;   // TRB-610 written before each channel
inline constexpr std::uint8_t kTrb610Strobe = 0xFF;          // value written to offsets 4 and 5

// TRB-623 (board 177): one 12-bit D/A output, left-justified over two
// bytes; the converter updates when the high byte (offset 5) is written.
inline constexpr std::uint16_t kTrb623DaLowOffset = 4;   // TRB-623 D/A code bits 3-0 in bits 7-4
inline constexpr std::uint16_t kTrb623DaHighOffset = 5;  // TRB-623 D/A code bits 11-4

// Largest code of the 12-bit converters.
inline constexpr std::uint16_t kAoFullScaleCode = 4095;

}  // namespace qel
