// A machine with one card plugged in and fake interrupt and DMA controllers
// that record what the card asks of them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "sim/card.h"
#include "sim/machine.h"

namespace sim::testing {

class FakeInterruptLines : public InterruptLines {
 public:
  struct Edge {
    Nanos time;
    int irq;
    bool level;
  };
  explicit FakeInterruptLines(Clock& clock) : clock_(clock) {}
  void SetLine(int irq, bool asserted) override {
    if (level_[irq] == asserted) return;
    level_[irq] = asserted;
    edges.push_back(Edge{clock_.Now(), irq, asserted});
    // Like a controller, the handler runs after the event that raised the
    // line, at the same time.
    if (asserted && on_rise) clock_.ScheduleIn(0, [this, irq] { on_rise(irq); });
  }
  bool level(int irq) const { return level_[irq]; }
  int Rises(int irq) const {
    int n = 0;
    for (const Edge& e : edges) n += e.irq == irq && e.level;
    return n;
  }
  std::vector<Edge> edges;
  std::function<void(int irq)> on_rise;

 private:
  Clock& clock_;
  std::array<bool, 16> level_{};
};

// One DMA channel programmed for `count` bytes, single transfers, no
// auto-initialisation: masked after the terminal count.
class FakeDma : public DmaRequests {
 public:
  void Program(int channel, std::size_t count) {
    channel_ = channel;
    remaining_ = count;
    masked_ = false;
  }
  DmaCycle DeviceToMemory(int channel, std::uint8_t byte) override {
    ++requests;
    if (channel != channel_ || masked_) return DmaCycle{};
    bytes.push_back(byte);
    if (--remaining_ == 0) {
      masked_ = true;
      return DmaCycle{true, true};
    }
    return DmaCycle{true, false};
  }
  std::vector<std::uint8_t> bytes;
  int requests = 0;

 private:
  int channel_ = -1;
  std::size_t remaining_ = 0;
  bool masked_ = true;
};

class CardFixture : public ::testing::Test {
 protected:
  CardFixture() : lines_(machine_.clock()) {
    machine_.set_interrupt_lines(&lines_);
    machine_.set_dma_requests(&dma_);
  }
  ~CardFixture() override {
    machine_.set_interrupt_lines(nullptr);
    machine_.set_dma_requests(nullptr);
  }
  Card& Plug(std::uint32_t board_id, CardJumpers jumpers = {}) {
    base_ = jumpers.base;
    card_ = machine_.AddCard(board_id, jumpers);
    EXPECT_NE(card_, nullptr);
    return *card_;
  }
  std::uint8_t In(std::uint16_t offset) { return machine_.bus().InByte(base_ + offset); }
  void Out(std::uint16_t offset, std::uint8_t value) {
    machine_.bus().OutByte(base_ + offset, value);
  }
  void AdvanceTo(Nanos t) { machine_.clock().AdvanceTo(t); }
  void AdvanceBy(Nanos d) { machine_.clock().AdvanceBy(d); }
  Nanos Now() { return machine_.clock().Now(); }

  Machine machine_;
  FakeInterruptLines lines_;
  FakeDma dma_;
  Card* card_ = nullptr;
  std::uint16_t base_ = 0x300;
};

}  // namespace sim::testing
