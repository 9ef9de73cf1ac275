// TRB-623 (board ID 177): the analog input card with a 1024-sample FIFO and a
// 12-bit D/A output. Everything of analog_input_card.h (8 us converter, gain
// codes 0-8), plus:
//   W4  D/A low: bits 7-4 are code bits 3-0 (bits 3-0 unused)
//   W5  D/A high: code bits 11-4; the output takes the new code on this write
//   W6  FIFO control: bit 0 = 1 sends every conversion result to the FIFO
//       (instead of the data registers and the per-conversion interrupt);
//       any write empties the FIFO and arms the half-full interrupt
//   R20 FIFO status: bit 0 empty, bit 1 half full (512 or more), bit 2 full,
//       bit 3 overflow (a result was lost since the FIFO was last emptied)
//   W20 re-arms the half-full interrupt: the next request comes when the FIFO
//       (again) holds 512 results, at once if it already does
//   R23 FIFO low byte of the oldest result (as offset 0 reads)
//   R24 FIFO high byte of the oldest result (as offset 1); removes it
//   W25 clears the pending interrupt (as a write to offset 8)
// The FIFO's interrupt request (status bit 4, with INTE) comes when the
// FIFO reaches half full while armed; it disarms until re-armed by W20.
// D/A range (jumpers.ao[0]): 0 to high, or -high to high when low < 0.
// The counter control bit 1 of offset 10 (counter 0 on the on-board 100 kHz)
// serves the user counter as on the other cards.
#pragma once

#include <bitset>

#include "sim/cards/analog_input_card.h"
#include "sim/chips/dac12.h"
#include "sim/chips/sample_fifo.h"

namespace sim {

inline constexpr std::uint16_t kTrb623DacLowOffset = 4;
inline constexpr std::uint16_t kTrb623DacHighOffset = 5;
inline constexpr std::uint16_t kTrb623FifoControlOffset = 6;
inline constexpr std::uint16_t kTrb623FifoStatusOffset = 20;  // R: status; W: re-arm
inline constexpr std::uint16_t kTrb623FifoLowOffset = 23;
inline constexpr std::uint16_t kTrb623FifoHighOffset = 24;
inline constexpr std::uint16_t kTrb623FifoClearIntOffset = 25;

inline constexpr std::uint8_t kTrb623FifoEnable = 0x01;
inline constexpr std::uint8_t kTrb623FifoEmpty = 0x01;
inline constexpr std::uint8_t kTrb623FifoHalfFull = 0x02;
inline constexpr std::uint8_t kTrb623FifoFull = 0x04;
inline constexpr std::uint8_t kTrb623FifoOverflow = 0x08;

class Trb623Card : public AnalogInputCard {
 public:
  Trb623Card(Machine& machine, const CardJumpers& jumpers);

  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;
  double AnalogOutputVolts(int channel) const override;

  const SampleFifo& fifo() const { return fifo_; }
  bool fifo_enabled() const { return fifo_enabled_; }
  std::uint16_t dac_code() const { return dac_.code(); }

 protected:
  void OnConversionDone() override;

 private:
  void CheckHalfFull();

  SampleFifo fifo_;
  bool fifo_enabled_ = false;
  bool half_full_armed_ = false;
  bool logged_overflow_ = false;
  Dac12 dac_;
  std::uint8_t dac_low_ = 0;
};

}  // namespace sim
