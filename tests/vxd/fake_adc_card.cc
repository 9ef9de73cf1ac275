/*
 * Simulates the card as a self-renewing clock event behind a window of I/O ports. Start schedules
 * the first conversion; each one makes a sample, delivers it by the current mode, raises the
 * interrupt when that mode calls for it and schedules its successor. The driver's port reads fetch
 * data and status, and its writes clear the interrupt or end the chain of conversions.
 */
#include "fake_adc_card.h"

#include <mutex>

namespace vxdtest {

FakeAdcCard::FakeAdcCard(sim::Machine& machine, std::uint16_t base, int irq, int dma_channel)
    : machine_(machine), base_(base), irq_(irq), dma_channel_(dma_channel) {
  machine_.bus().Attach(base_, 32, this);
}

FakeAdcCard::~FakeAdcCard() {
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  // The scheduled callback captures this, so it must not outlive the card.
  if (next_ != 0) machine_.clock().Cancel(next_);
  machine_.bus().Detach(this);
}

void FakeAdcCard::Start(Mode mode, sim::Nanos period) {
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  if (next_ != 0) machine_.clock().Cancel(next_);
  mode_ = mode;
  period_ = period;
  converting_ = true;
  next_time_ = machine_.clock().Now() + period_;
  next_ = machine_.clock().ScheduleAt(next_time_, [this] { Convert(); });
}

void FakeAdcCard::RaiseInterrupt() {
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  SetPending(true);
}

void FakeAdcCard::Convert() {
  next_ = 0;
  // A stop write leaves the scheduled event in place; it fires once more, returns here without
  // counting a sample, and next_ stays 0.
  if (!converting_) return;
  const std::uint16_t word = SampleWord(conversions_++);
  switch (mode_) {
    case Mode::kPerSample:
      data_ = word;
      SetPending(true);
      break;
    case Mode::kFifo:
      fifo_.push_back(word);
      if (fifo_.size() >= 512) SetPending(true);
      break;
    case Mode::kDma: {
      sim::DmaRequests& dma = machine_.dma_requests();
      const bool tc_low = dma.DeviceToMemory(dma_channel_, word & 0xFF).terminal_count;
      // Both bytes are sent before either result is tested, so a terminal count on the low byte
      // does not drop the high one.
      const bool tc_high = dma.DeviceToMemory(dma_channel_, word >> 8).terminal_count;
      if (tc_low || tc_high) SetPending(true);
      break;
    }
  }
  // A crystal pacer: the handler's time does not shift the next conversion.
  next_time_ += period_;
  next_ = machine_.clock().ScheduleAt(next_time_, [this] { Convert(); });
}

void FakeAdcCard::SetPending(bool pending) {
  // Stored before the line changes, so a handler run from SetLine reads status 0x10.
  pending_ = pending;
  machine_.interrupt_lines().SetLine(irq_, pending);
}

std::uint8_t FakeAdcCard::In(std::uint16_t offset) {
  switch (offset) {
    case 0:
      return data_ & 0xFF;
    case 1:
      return data_ >> 8;
    case 8:
      return pending_ ? 0x10 : 0x00;
    case 23:
      return fifo_.empty() ? 0 : fifo_.front() & 0xFF;
    case 24: {
      if (fifo_.empty()) return 0;
      const std::uint8_t high = fifo_.front() >> 8;
      fifo_.pop_front();
      return high;
    }
    default:
      return 0;
  }
}

void FakeAdcCard::Out(std::uint16_t offset, std::uint8_t value) {
  writes_.emplace_back(offset, value);
  switch (offset) {
    case 8:
    case 20:
    case 25:
      SetPending(false);
      break;
    case 6:
      if (value == 0) fifo_.clear();
      break;
    case 9:
      if (value == 0) converting_ = false;
      break;
    case 10:
      if (value == 1) converting_ = false;
      break;
    default:
      break;
  }
}

}  // namespace vxdtest
