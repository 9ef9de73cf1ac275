// The analog input cards (TRB-620, TRB-621, TRB-622, TRB-623): one model
// built from the A/D front end, an 8254 (pacer and user counter) and two
// digital I/O bytes, parametrised by a model row per card (trb62x.cc).
//
// Register map (offsets from the base address):
//   R0  A/D low byte: bits 7-4 data bits 3-0, bits 3-0 the result's channel
//   W0  software trigger: any write starts a conversion while the software
//       trigger is selected (ignored otherwise)
//   R1  A/D high byte, data bits 11-4; reading it takes the result
//   W1  gain code (bits 3-0) of the current channel
//   R2  multiplexer scan register (as written)
//   W2  multiplexer scan: bits 7-4 last channel, bits 3-0 first channel;
//       makes the first channel current
//   R3  digital input byte 0          W3  digital output byte 0
//   R8  status:
//         bit 7  no result ready (a conversion runs, or its result was taken)
//         bit 5  1: 16 single-ended inputs, 0: 8 differential (card switch)
//         bit 4  interrupt pending
//         bits 3-0 channel the next conversion takes
//   W8  any value: clears the pending interrupt
//   R/W9 control:
//         bit 7  interrupt enable (INTE)
//         bits 6-4 interrupt level, IRQ2 to IRQ7 (0 and 1: no line)
//         bit 2  DMA enable: each result goes to the DMA controller as two
//                bytes (low, high) on the card's DMA channel (jumper 1 or 3);
//                the interrupt comes at terminal count instead of per result
//         bits 1-0 trigger source: 00 or 01 software, 10 external trigger
//                input (rising edge), 11 pacer (counter 2 out, rising edge)
//   R/W10 pacer control:
//         bit 0  1 holds the pacer: gates of counters 1 and 2 low (mode 2
//                counters stop with their out pins high; releasing reloads)
//         bit 1  counter 0 clock: 0 the external clock input, 1 the
//                on-board 100 kHz
//   R11 digital input byte 1          W11 digital output byte 1
//   R/W12-14 8254 counters 0-2        W15 8254 control word
// Pacer: counter 1 counts the pacer crystal (jumper, 1 or 10 MHz), counter 2
// counts counter 1's out pin, and each rising edge of counter 2's out pin is
// a pacer trigger. Counter 0's gate is tied high.
// Interrupt request: status bit 4 is set at the end of each conversion when
// INTE is set (without DMA), or at DMA terminal count (with DMA). The line
// of the selected level is driven while INTE and status bit 4 are both set.
// The TRB-623 adds registers of its own (trb623.h).
//
// Offsets the card does not decode read 0xFF; writes to them are logged
// once per offset.
//
// Faults for tests (AnalogInputFaults below), all off when the card is
// made; while off they cost one flag test per conversion start, conversion
// end and data or status read.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "sim/card.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/ad_converter.h"
#include "sim/chips/digital_port.h"
#include "sim/chips/edge_source.h"
#include "sim/chips/i8254.h"

namespace sim {

// Register offsets of the analog input cards.
inline constexpr std::uint16_t kAdLowOffset = 0;       // R: A/D low byte; W: software trigger
inline constexpr std::uint16_t kAdHighOffset = 1;      // R: A/D high byte; W: gain code
inline constexpr std::uint16_t kAdMuxScanOffset = 2;   // multiplexer scan
inline constexpr std::uint16_t kAdDigital0Offset = 3;  // DI / DO byte 0
inline constexpr std::uint16_t kAdStatusOffset = 8;    // R: status; W: clear interrupt
inline constexpr std::uint16_t kAdControlOffset = 9;   // control
inline constexpr std::uint16_t kAdPacerControlOffset = 10;
inline constexpr std::uint16_t kAdDigital1Offset = 11;  // DI / DO byte 1
inline constexpr std::uint16_t kAdTimerOffset = 12;     // 8254, 12-15

// Bits of the control register (offset 9).
inline constexpr std::uint8_t kAdControlIntEnable = 0x80;
inline constexpr std::uint8_t kAdControlLevelMask = 0x70;
inline constexpr int kAdControlLevelShift = 4;
inline constexpr std::uint8_t kAdControlDmaEnable = 0x04;
inline constexpr std::uint8_t kAdControlTriggerMask = 0x03;
inline constexpr std::uint8_t kAdTriggerExternal = 0x02;
inline constexpr std::uint8_t kAdTriggerPacer = 0x03;
// Bits of the status register (offset 8).
inline constexpr std::uint8_t kAdStatusNoResult = 0x80;
inline constexpr std::uint8_t kAdStatusSingleEnded = 0x20;
inline constexpr std::uint8_t kAdStatusIntPending = 0x10;
// Bits of the pacer control register (offset 10).
inline constexpr std::uint8_t kAdPacerHold = 0x01;
inline constexpr std::uint8_t kAdCounter0Internal = 0x02;

inline constexpr double kAdCounter0InternalHz = 100e3;

// Faults a test may put into an analog input card, to show what the driver
// does with a converter that misbehaves.
struct AnalogInputFaults {
  // A busy bit that never clears: a conversion that never ends.
  static constexpr int kStuckBusy = -1;

  // Status bit 7 reads "no result" for this many status reads after each
  // conversion start, whatever the converter does (kStuckBusy: for every
  // read); 0 leaves the status to the converter. The converter itself
  // converts as usual.
  int busy_status_reads = 0;
  // When set, each conversion that ends reads `forced_first`,
  // `forced_first + forced_step`, ... (modulo 4096) instead of its input: in
  // the data registers, the FIFO and DMA alike. The low byte's channel bits
  // stay the converted channel's. A step of 0 forces one code throughout.
  bool force_results = false;
  std::uint16_t forced_first = 0;
  std::uint16_t forced_step = 0;
};

// One row of the analog input family.
struct AnalogInputModel {
  std::uint32_t board_id;
  const char* name;
  std::uint16_t io_port_count;
  Nanos conversion_time;
  const AdRange* ranges;  // indexed by gain code
  int range_count;
};

class AnalogInputCard : public Card {
 public:
  AnalogInputCard(const AnalogInputModel& model, Machine& machine, const CardJumpers& jumpers);
  ~AnalogInputCard() override;

  std::uint32_t board_id() const override { return model_.board_id; }
  std::uint16_t io_port_count() const override { return model_.io_port_count; }
  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;

  void SetAnalogInput(int channel, AnalogSignal* signal) override;
  void SetCounterClock(int counter, PulseSignal* signal) override;
  void SetDigitalInput(int port, DigitalSignal* signal) override;
  void SetExternalTrigger(PulseSignal* signal) override;
  std::optional<std::uint8_t> DigitalOutput(int port) const override;
  bool CounterOut(int counter) const override;

  // For tests and tools (take the machine lock around use).
  const AdConverter& ad() const { return ad_; }
  I8254& timer() { return timer_; }
  bool interrupt_pending() const { return int_pending_; }

  // Puts `faults` into the card from now on (AnalogInputFaults{} takes them
  // out); the forced results start again at their first code. Takes the
  // machine lock.
  void InjectFaults(const AnalogInputFaults& faults);
  // Results forced since the last InjectFaults.
  std::uint64_t forced_results() const;

 protected:
  // A conversion has ended: route the result (interrupt, DMA; the TRB-623
  // adds its FIFO).
  virtual void OnConversionDone();
  // Sets status bit 4 and updates the line.
  void RequestInterrupt();
  void ClearInterrupt();
  // Rule: the line of the control register's level is asserted exactly
  // while INTE and the pending bit are both set and the level is 2-7.
  void UpdateIrq();
  void LogUnimplementedWrite(std::uint16_t offset, std::uint8_t value);
  std::uint8_t control() const { return control_; }
  // Takes the converter's result as a word (low | high << 8), for a
  // transfer (DMA, FIFO); a forced result in its place when one is forced.
  std::uint16_t TakeResultWord();

  Machine& machine_;
  AdConverter ad_;

 private:
  // Starts a conversion of the current channel sampled at `t` (a lost
  // trigger while one runs).
  void StartConversion(Nanos t);
  void ConversionEnded();
  std::uint8_t ReadStatus();
  std::uint8_t ReadDataLow() const;
  std::uint8_t ReadDataHigh();
  void WriteControl(std::uint8_t value);
  void WritePacerControl(std::uint8_t value);
  void TransferByDma();
  void ReschedulePacer();
  void OnPacerEdge(Nanos t);
  void RescheduleExternal();
  void OnExternalEdge(Nanos t);
  void CancelEvent(EventId& id);

  const AnalogInputModel& model_;
  I8254 timer_;
  FixedClock pacer_crystal_;
  FixedClock counter0_internal_;
  PulseEdges counter0_external_;
  std::array<DigitalPort, 2> di_;
  std::array<std::uint8_t, 2> do_{};
  std::uint8_t control_ = 0;
  std::uint8_t pacer_control_ = 0;
  bool int_pending_ = false;
  int asserted_line_ = 0;
  PulseSignal* external_trigger_ = nullptr;
  EventId pacer_event_ = 0;
  Nanos pacer_event_time_ = 0;
  EventId external_event_ = 0;
  Nanos external_event_time_ = 0;
  UndecodedWriteLog undecoded_;
  bool logged_no_level_ = false;
  bool logged_no_dma_ = false;
  bool logged_dma_lost_ = false;

  // The injected faults and their state.
  AnalogInputFaults faults_;
  int busy_reads_left_ = 0;
  std::uint16_t next_forced_ = 0;
  std::uint16_t forced_code_ = 0;
  std::uint64_t forced_count_ = 0;
};

}  // namespace sim
