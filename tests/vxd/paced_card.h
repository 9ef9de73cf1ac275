// A TRB-623 model on the test's machine converting channel 0 on its own
// pacer, for the driver's acquisition tests: the test sets the card up
// through its registers, as the library would, and the driver's handlers
// take the results. Every result reads code k + 1 (modulo 4096) for
// conversion k, counted from when the card is plugged (the model's forced
// results), so a test can tell exactly which conversion sits where.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/cards/analog_input_card.h"
#include "sim/machine.h"

namespace vxdtest {

class PacedCard {
 public:
  // Where each result goes: the data registers with an interrupt per
  // result, the FIFO with an interrupt at half full, or DMA with an
  // interrupt at terminal count.
  enum class Mode { kPerSample, kFifo, kDma };

  // Plugs the card at `base`; it interrupts on `level` and transfers on DMA
  // channel `dma_channel`. The bus trace is on from here.
  PacedCard(sim::Machine& machine, std::uint16_t base, int level, int dma_channel = 3);

  // Programs the card to convert every `period` (10 MHz crystal; a whole
  // number of microseconds up to 65 ms) and releases the pacer: the first
  // conversion comes about one period later. Forgets the writes so far.
  void Start(Mode mode, sim::Nanos period);
  // Whether the pacer still starts conversions (pacer trigger selected,
  // pacer not held).
  bool converting();
  // Makes the card request its interrupt as a conversion does: interrupts
  // on, the FIFO and DMA off, one software conversion, run to its end.
  void RaiseInterrupt();

  // Conversions ended since the card was plugged.
  std::uint64_t conversions() const { return card_->forced_results(); }
  // Writes the card received since the last ClearWrites, in order:
  // (offset, value).
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes() const;
  void ClearWrites() { machine_.bus().ClearTrace(); }

  // The word conversion k leaves in the buffer: its code in bits 15-4,
  // channel 0 in bits 3-0.
  static std::uint16_t SampleWord(std::uint64_t k) {
    return static_cast<std::uint16_t>(((k + 1) & 0xFFF) << 4);
  }

 private:
  void Out(std::uint16_t offset, std::uint8_t value);
  std::uint8_t In(std::uint16_t offset);

  sim::Machine& machine_;
  std::uint16_t base_;
  int level_;
  sim::AnalogInputCard* card_ = nullptr;
};

}  // namespace vxdtest
