// The analog input cards as this kernel driver programs them, written from
// the cards' manual: the registers it touches (offsets from the base
// address), their bits, and one row per card. The 9x driver reads the
// samples; what is set up here is the pacer, the card's control register and
// the TRB-623's FIFO.
#pragma once

#include <cstdint>

namespace sim {
namespace ai_registers {

// Control register: interrupt enable, interrupt level (IRQ2-7 as 2-7 in bits
// 6-4), DMA enable, trigger source in bits 1-0.
inline constexpr std::uint32_t kControl = 9;
inline constexpr std::uint8_t kControlIntEnable = 0x80;
inline constexpr int kControlLevelShift = 4;
inline constexpr std::uint8_t kControlLevelMask = 0x70;
inline constexpr std::uint8_t kControlDmaEnable = 0x04;
inline constexpr std::uint8_t kTriggerExternal = 0x02;  // rising edges of the trigger input
inline constexpr std::uint8_t kTriggerPacer = 0x03;     // rising edges of pacer counter 2

// Pacer control: bit 0 holds the pacer (counters 1 and 2 stopped); the other
// bits (counter 0's clock) are kept as they are.
inline constexpr std::uint32_t kPacerControl = 10;
inline constexpr std::uint8_t kPacerHold = 0x01;

// The pacer: an 8254 whose counter 1 divides the pacer crystal and counter 2
// divides counter 1's output; both rate generators (mode 2), loaded low byte
// then high byte.
inline constexpr std::uint32_t kPacerCounter1 = 13;
inline constexpr std::uint32_t kPacerCounter2 = 14;
inline constexpr std::uint32_t kPacerControlWord = 15;
inline constexpr std::uint8_t kCounter1Mode2LowHigh = 0x74;
inline constexpr std::uint8_t kCounter2Mode2LowHigh = 0xB4;

// TRB-623 FIFO control: bit 0 sends every result to the FIFO (interrupt at
// half full); any write empties it.
inline constexpr std::uint32_t kFifoControl = 6;
inline constexpr std::uint8_t kFifoEnable = 0x01;

// The interrupt levels the control register can select.
inline constexpr std::uint32_t kLowestLevel = 2;
inline constexpr std::uint32_t kHighestLevel = 7;

}  // namespace ai_registers

// One analog input card: its board ID and how many samples its FIFO hands
// over per interrupt (0: no FIFO, one interrupt per conversion).
struct AnalogInputCardRow {
  std::uint32_t board_id;
  const char* name;
  std::uint16_t fifo_block;
};

inline constexpr AnalogInputCardRow kAnalogInputCards[] = {
    {55, "TRB-620", 0},
    {109, "TRB-621", 0},
    {110, "TRB-622", 0},
    {177, "TRB-623", 512},
};

// The row of `board_id`, or null for a card without analog input.
inline const AnalogInputCardRow* FindAnalogInputCard(std::uint32_t board_id) {
  for (const AnalogInputCardRow& row : kAnalogInputCards) {
    if (row.board_id == board_id) return &row;
  }
  return nullptr;
}

}  // namespace sim
