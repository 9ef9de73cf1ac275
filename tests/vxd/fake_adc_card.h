// A minimal analog input card for the driver's tests: the registers the
// driver's handlers use and a pacer that converts at a fixed period. Sample k
// (from 0) reads (k + 1) mod 4096, stored as the card delivers it (reading
// shifted left 4), so a test can tell exactly which conversion sits where.
//
// Registers (offsets): 0/1 data low/high; 8 status, bit 4 = interrupt
// pending, any write clears it; 9 control, 0 stops conversions; 10 pacer
// control, 1 stops conversions; 6 FIFO control, 0 empties the FIFO; 20 and 25 clear a FIFO
// interrupt; 23/24 FIFO low/high (reading the high byte pops the sample). The interrupt line
// follows the pending bit, so a new interrupt needs the previous one cleared.
// Modes: an interrupt per conversion; FIFO (interrupt when 512 samples are
// waiting); DMA (each conversion is two DMA bytes, low then high, and the
// card interrupts at the controller's terminal count).
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "sim/machine.h"

namespace vxdtest {

class FakeAdcCard : public sim::IoDevice {
 public:
  enum class Mode { kPerSample, kFifo, kDma };

  FakeAdcCard(sim::Machine& machine, std::uint16_t base, int irq, int dma_channel = 3);
  ~FakeAdcCard() override;

  // Starts converting every `period`, the first conversion one period from now.
  void Start(Mode mode, sim::Nanos period);
  bool converting() const { return converting_; }
  // Raises the card's interrupt now, as a conversion would (status bit 4 set).
  void RaiseInterrupt();

  std::uint64_t conversions() const { return conversions_; }
  // Writes the card received, in order: (offset, value).
  const std::vector<std::pair<std::uint16_t, std::uint8_t>>& writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

  static std::uint16_t SampleWord(std::uint64_t k) {
    return static_cast<std::uint16_t>(((k + 1) & 0xFFF) << 4);
  }

  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;

 private:
  void Convert();
  void SetPending(bool pending);

  sim::Machine& machine_;
  std::uint16_t base_;
  int irq_;
  int dma_channel_;
  Mode mode_ = Mode::kPerSample;
  sim::Nanos period_ = 0;
  sim::Nanos next_time_ = 0;
  bool converting_ = false;
  sim::EventId next_ = 0;
  bool pending_ = false;
  std::uint16_t data_ = 0;
  std::deque<std::uint16_t> fifo_;
  std::uint64_t conversions_ = 0;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes_;
};

}  // namespace vxdtest
