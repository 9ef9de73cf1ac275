// The 8254-compatible counter/timer chip as the two counter cards place it.
//
// TRB-630 (board 148): counter n's data register at base + n (0, 1, 2), the
// chip's control word register at base + 3.
// TRB-623 (board 177): counter n's data register at base + 12 + n, the
// control word register at base + 15, and the card's counter control
// register at base + 10, which selects what clocks the counters (0 for
// external event inputs, 2 for the pulse output clock under which counter 0
// counts 100 kHz; fast acquisition writes 1 there and uses counters 1 and 2
// as its pacer).
#pragma once

#include <cstdint>

namespace qel {

// TRB-630 counter chip.
inline constexpr std::uint16_t kTrb630CounterDataOffset = 0;     // + counter number
inline constexpr std::uint16_t kTrb630CounterControlOffset = 3;  // 8254 control word

// TRB-623 counter chip and counter control register.
inline constexpr std::uint16_t kTrb623CounterDataOffset = 12;     // + counter number
inline constexpr std::uint16_t kTrb623CounterControlOffset = 15;  // 8254 control word
inline constexpr std::uint16_t kTrb623CounterClockOffset = 10;    // counter control register
inline constexpr std::uint8_t kTrb623ClockExternal = 0;           // counters count their input pins
inline constexpr std::uint8_t kTrb623ClockPulse = 2;              // counter 0 counts 100 kHz

// Pulse output clocks: 10 MHz on the TRB-630, 100 kHz on the TRB-623.
inline constexpr double kTrb630PulseClockHz = 10'000'000.0;
inline constexpr double kTrb623PulseClockHz = 100'000.0;

// 8254 control words: bits 7-6 select the counter, bits 5-4 the access
// (3: low byte then high byte; 0: latch the count), bits 3-1 the mode, bit 0
// BCD counting.
inline constexpr std::uint8_t CounterSelect(std::uint16_t counter) {
  return static_cast<std::uint8_t>(counter << 6);
}
// Mode 0 (interrupt on terminal count), binary: plain down-counting of events.
inline constexpr std::uint8_t CounterModeCount(std::uint16_t counter) {
  return CounterSelect(counter) | 0x30;
}
// Latch the counter's current count for reading.
inline constexpr std::uint8_t CounterLatch(std::uint16_t counter) { return CounterSelect(counter); }

// Event counting in mode 0. A count written to the chip is loaded by the
// counter's next input edge, which does not decrement it; the chip reads
// one more than the count until then, so 0 after the start count 0xFFFF.
// Every edge from the start on thus lowers the reading by one, and the
// edges since the start, modulo 65536, are (0x10000 - reading) mod 65536.
inline constexpr std::uint16_t kCountBeforeLoad = 0x0000;
inline constexpr std::uint32_t EdgesModulo65536(std::uint16_t reading) {
  return (0x10000u - reading) & 0xFFFFu;
}
// Mode 3 (square wave), binary.
inline constexpr std::uint8_t CounterModeSquareWave(std::uint16_t counter) {
  return CounterSelect(counter) | 0x36;
}
// Mode 5 (hardware-triggered strobe), binary: the TRB-630's idle state, with
// the output held high until a gate edge that never comes.
inline constexpr std::uint8_t CounterModeIdle630(std::uint16_t counter) {
  return CounterSelect(counter) | 0x3A;
}
// Mode 4 (software-triggered strobe), BCD: the TRB-623's idle state.
inline constexpr std::uint8_t CounterModeIdle623(std::uint16_t counter) {
  return CounterSelect(counter) | 0x39;
}

}  // namespace qel
