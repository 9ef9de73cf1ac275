// A/D registers of the four analog input cards (TRB-620, TRB-621, TRB-622,
// TRB-623; boards 55, 109, 110, 177), as byte offsets from the card's base
// address. The four cards share this map.
#pragma once

#include <cstdint>

namespace qel {

// Offset 0. Read: A/D low byte, data bits 3-0 in bits 7-4 (bits 3-0 of the
// byte are noise and discarded). Write: any value starts a
// software-triggered conversion; the library writes 0.
inline constexpr std::uint16_t kAdLowByteOffset = 0;
inline constexpr std::uint16_t kAdStartOffset = 0;
// Offset 1. Read: A/D high byte, data bits 11-4. Write: gain code of the
// multiplexer's current channel.
inline constexpr std::uint16_t kAdHighByteOffset = 1;
inline constexpr std::uint16_t kAdGainOffset = 1;
// Offset 2, write: multiplexer scan, bits 7-4 last channel, bits 3-0 first
// channel. A write makes the first channel the current one.
inline constexpr std::uint16_t kAdMuxScanOffset = 2;
// Offset 3, write: digital output byte 0. A multiplexing expansion board on
// an A/D channel takes its input number from this byte.
inline constexpr std::uint16_t kDigitalOut0Offset = 3;
// Offset 4, read: read only to spend time after a finished conversion; the
// value is thrown away.
inline constexpr std::uint16_t kAdDelayReadOffset = 4;
// Offset 8, read: A/D status. Bit 7 is 1 while no finished conversion can
// be read, 0 when a result waits in offsets 0 and 1.
inline constexpr std::uint16_t kAdStatusOffset = 8;
inline constexpr std::uint8_t kAdStatusBusy = 0x80;
// Offset 9, write: A/D control. 0 selects the software trigger, 2 the
// external trigger input.
inline constexpr std::uint16_t kAdControlOffset = 9;
inline constexpr std::uint8_t kAdControlSoftwareTrigger = 0;
inline constexpr std::uint8_t kAdControlExternalTrigger = 2;
// Offset 10, write: pacer and counter control; cleared at first open.
inline constexpr std::uint16_t kAdPacerControlOffset = 10;

// The 12-bit reading from the two data bytes.
inline std::uint16_t AssembleReading(std::uint16_t low_byte, std::uint16_t high_byte) {
  return static_cast<std::uint16_t>(((low_byte & 0xF0) >> 4) | ((high_byte << 4) & 0xFF0));
}

// The reading at the top of every range.
inline constexpr std::uint16_t kAdFullScaleCount = 4095;

// AIConvertOnce's answer when the converter never reported a result; no
// 12-bit reading can take this value.
inline constexpr std::uint16_t kConversionTimedOut = 0xFFFF;
// Status re-reads after the first before a software conversion counts as
// timed out.
inline constexpr int kConversionPollLimit = 2048;
// ConvDelayCount after AIConfig: nine delay reads follow each software
// conversion.
inline constexpr std::uint16_t kConfiguredDelayCount = 10;

}  // namespace qel
