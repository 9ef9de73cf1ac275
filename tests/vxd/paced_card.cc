/*
 * Drives a simulated analog input card through its I/O ports, with the bus trace recording the
 * accesses. The constructor plugs the card, forces its results and turns the trace on. Start
 * programs the pacer and then clears the trace, so writes() reports only what reached the card
 * afterwards. RaiseInterrupt swaps the pacer for one software conversion, after which converting()
 * reads false.
 */
#include "paced_card.h"

#include <gtest/gtest.h>

#include "sim/cards/trb623.h"

namespace vxdtest {

namespace {

constexpr std::uint32_t kTrb623 = 177;
constexpr sim::Nanos kCrystalTick = 100;  // the 10 MHz pacer crystal
constexpr std::uint16_t kPacerDivisor2 = 10;

}  // namespace

PacedCard::PacedCard(sim::Machine& machine, std::uint16_t base, int level, int dma_channel)
    : machine_(machine), base_(base), level_(level) {
  sim::CardJumpers jumpers;
  jumpers.base = base;
  jumpers.dma = dma_channel;
  jumpers.pacer_clock_mhz = 10;
  card_ = dynamic_cast<sim::AnalogInputCard*>(machine_.AddCard(kTrb623, jumpers));
  EXPECT_NE(card_, nullptr);
  // Conversion k then reads k + 1, the code that SampleWord computes.
  card_->InjectFaults({.force_results = true, .forced_first = 1, .forced_step = 1});
  machine_.bus().EnableTrace(true);
}

void PacedCard::Out(std::uint16_t offset, std::uint8_t value) {
  machine_.bus().OutByte(static_cast<std::uint16_t>(base_ + offset), value);
}

std::uint8_t PacedCard::In(std::uint16_t offset) {
  return machine_.bus().InByte(static_cast<std::uint16_t>(base_ + offset));
}

void PacedCard::Start(Mode mode, sim::Nanos period) {
  // Counter 2 divides the 100 ns ticks by 10, so this divisor counts microseconds: 50,000 ns / 100
  // / 10 = 50. The division truncates, and 65 ms gives 65,000, which still fits 16 bits.
  const auto divisor1 = static_cast<std::uint16_t>(period / kCrystalTick / kPacerDivisor2);
  // Held while the counters are loaded byte by byte, so no conversion is paced by a half-written
  // divisor.
  Out(sim::kAdPacerControlOffset, sim::kAdPacerHold);
  Out(sim::kAdMuxScanOffset, 0x00);
  Out(sim::kAdHighOffset, 0);  // gain code 0
  Out(sim::kTrb623FifoControlOffset, mode == Mode::kFifo ? sim::kTrb623FifoEnable : 0);
  Out(sim::kAdTimerOffset + 3, 0xB4);  // counter 2: low then high byte, mode 2
  Out(sim::kAdTimerOffset + 3, 0x74);  // counter 1: the same
  Out(sim::kAdTimerOffset + 2, kPacerDivisor2 & 0xFF);
  Out(sim::kAdTimerOffset + 2, kPacerDivisor2 >> 8);
  Out(sim::kAdTimerOffset + 1, divisor1 & 0xFF);
  Out(sim::kAdTimerOffset + 1, divisor1 >> 8);
  auto control = static_cast<std::uint8_t>(
      sim::kAdControlIntEnable | (level_ << sim::kAdControlLevelShift) | sim::kAdTriggerPacer);
  if (mode == Mode::kDma) control |= sim::kAdControlDmaEnable;
  Out(sim::kAdControlOffset, control);
  Out(sim::kAdPacerControlOffset, 0);
  ClearWrites();
}

bool PacedCard::converting() {
  const bool paced =
      (In(sim::kAdControlOffset) & sim::kAdControlTriggerMask) == sim::kAdTriggerPacer;
  return paced && (In(sim::kAdPacerControlOffset) & sim::kAdPacerHold) == 0;
}

void PacedCard::RaiseInterrupt() {
  Out(sim::kTrb623FifoControlOffset, 0);
  // Leaving out the pacer trigger bits stops paced conversions, so the write below starts the only
  // one.
  Out(sim::kAdControlOffset,
      static_cast<std::uint8_t>(sim::kAdControlIntEnable | (level_ << sim::kAdControlLevelShift)));
  Out(sim::kAdLowOffset, 0);  // software trigger
  machine_.clock().AdvanceBy(card_->ad().conversion_time() + sim::IoBus::kAccessCost);
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> PacedCard::writes() const {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  for (const sim::BusAccess& a : machine_.bus().trace()) {
    if (a.write && a.port >= base_ && a.port < base_ + card_->io_port_count()) {
      out.emplace_back(static_cast<std::uint16_t>(a.port - base_),
                       static_cast<std::uint8_t>(a.value));
    }
  }
  return out;
}

}  // namespace vxdtest
