// The card registers the driver touches, as offsets from a slot's base
// address. The client sets the card up (multiplexer, gains, pacer, control
// register); the driver reads samples and the status in its interrupt
// handlers and parks the card when an acquisition ends. All accesses are
// byte accesses.
#pragma once

#include <cstdint>

namespace qeltrbs {

// Analog input cards (TRB-620, TRB-621, TRB-622, TRB-623).
inline constexpr std::uint32_t kAdLowOffset = 0;   // read: A/D low byte
inline constexpr std::uint32_t kAdHighOffset = 1;  // read: A/D high byte
// TRB-623 FIFO control: written 0 (FIFO off, emptied) when a one-shot FIFO
// acquisition ends and when a DMA acquisition is released.
inline constexpr std::uint32_t kFifoControlOffset = 6;
// Status: bit 4 set while the card has an interrupt pending; writing 0 clears
// the pending interrupt.
inline constexpr std::uint32_t kStatusOffset = 8;
inline constexpr std::uint8_t kStatusInterruptPending = 0x10;
inline constexpr std::uint32_t kControlOffset = 9;        // write 0: acquisition off
inline constexpr std::uint32_t kPacerControlOffset = 10;  // write 1: pacer held
// TRB-623: a write re-arms the FIFO's half-full interrupt; written after each
// FIFO block and when a DMA acquisition is released.
inline constexpr std::uint32_t kFifoRearmOffset = 20;
inline constexpr std::uint32_t kFifoDataLowOffset = 23;   // read: FIFO sample, low byte
inline constexpr std::uint32_t kFifoDataHighOffset = 24;  // read: FIFO sample, high byte
// TRB-623: a write clears the pending interrupt (as offset 8 does); written
// after each FIFO block.
inline constexpr std::uint32_t kFifoClearInterruptOffset = 25;

// Samples a FIFO interrupt delivers at most.
inline constexpr std::uint32_t kFifoBlockSamples = 512;

// Board IDs the driver tells apart.
inline constexpr std::uint32_t kTrb623 = 177;
inline constexpr std::uint32_t kTrb630 = 148;
inline constexpr std::uint32_t kTrb640 = 56;
inline constexpr std::uint32_t kTrb650 = 127;
inline constexpr std::uint32_t kTrb660 = 90;

}  // namespace qeltrbs
