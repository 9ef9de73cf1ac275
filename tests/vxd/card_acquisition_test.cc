// End to end on the card models: the test is the driver's Win32 client. It
// sets the card up through the bus (multiplexer and gains, pacer divisors,
// control register), sends the driver its requests and waits on its events,
// in virtual time; the card's pacer starts the conversions of four channels
// held at four different voltages, so every sample tells which conversion it
// is.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/card.h"
#include "sim/cards/analog_input_card.h"
#include "sim/cards/trb623.h"
#include "sim/chips/ad_converter.h"
#include "sim/signals/waveforms.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

constexpr std::uint16_t kBase = 0x300;
constexpr int kLevel = 5;
constexpr int kDmaChannel = 3;
constexpr std::uint8_t kGainCode = 0;  // +/-5 V on every analog input card
constexpr sim::AdRange kRange = {-5.0, 5.0};
constexpr std::array<double, 4> kLevels = {-4.0, -1.5, 0.75, 3.25};

// The 12-bit reading the card gives for sample k of the four-channel scan.
std::uint16_t ExpectedReading(std::uint64_t k) {
  return sim::AdConverter::Convert(kLevels[k % 4], kRange);
}

class CardAcquisitionTest : public VxdTest {
 protected:
  void PlugCard(std::uint32_t board_id) {
    sim::CardJumpers jumpers;
    jumpers.base = kBase;
    jumpers.dma = kDmaChannel;
    jumpers.pacer_clock_mhz = 10;
    card_ = machine_.AddCard(board_id, jumpers);
    ASSERT_NE(card_, nullptr);
    for (int ch = 0; ch < 4; ++ch) {
      signals_[ch] = std::make_unique<sim::DcSignal>(kLevels[ch]);
      card_->SetAnalogInput(ch, signals_[ch].get());
    }
  }

  void Out(std::uint16_t offset, std::uint8_t value) {
    vmm::Simulate_VM_IO(vmm::kByteOutput, kBase + offset, value);
  }

  // The client's part before a start: pacer held, channels 0 to 3 at gain
  // code 0 scanned in turn, pacer divisors for `rate` from the 10 MHz
  // crystal, and the control register: interrupts on, the level, pacer
  // trigger, DMA when asked.
  void ProgramCard(std::uint32_t rate, bool dma) {
    Out(sim::kAdPacerControlOffset, sim::kAdPacerHold);
    for (std::uint8_t ch = 0; ch < 4; ++ch) {
      Out(sim::kAdMuxScanOffset, ch);
      Out(sim::kAdHighOffset, kGainCode);
    }
    Out(sim::kAdMuxScanOffset, 0x30);
    const std::uint32_t d2 = 2;
    const std::uint32_t d1 = 10'000'000 / rate / d2;
    Out(15, 0xB4);  // counter 2: low then high byte, mode 2, binary
    Out(15, 0x74);  // counter 1: the same
    Out(14, d2 & 0xFF);
    Out(14, d2 >> 8);
    Out(13, d1 & 0xFF);
    Out(13, d1 >> 8);
    std::uint8_t control =
        sim::kAdControlIntEnable | (kLevel << sim::kAdControlLevelShift) | sim::kAdTriggerPacer;
    if (dma) control |= sim::kAdControlDmaEnable;
    Out(sim::kAdControlOffset, control);
  }
  void ReleasePacer() { Out(sim::kAdPacerControlOffset, 0); }

  std::uint32_t IntStart(std::uint32_t slot, std::uint32_t count, std::uint32_t per_interrupt,
                         bool cyclic, std::uint32_t board_id) {
    buffer_.assign(count, 0xEEEE);
    address_ = platform_.MapClientBuffer(buffer_.data(), buffer_.size() * 2);
    qeltrbs::IntAcqStartRecord r{};
    r.slot = slot;
    r.irq_number = kLevel;
    r.samples_per_interrupt = per_interrupt;
    r.sample_count = count;
    r.base_address = kBase;
    r.cyclic = cyclic;
    r.event_count = 100;
    r.buffer_address = address_;
    r.board_id = board_id;
    r.events_enabled = 1;
    r.event_type_mask = 0;
    return Send(qeltrbs::kIntAcqStart, r);
  }

  void ExpectScanSamples(const std::vector<std::uint16_t>& words, std::size_t count,
                         std::uint64_t first_index = 0) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t k = first_index + i;
      ASSERT_EQ(words[i] >> 4, ExpectedReading(k)) << "sample " << i;
      ASSERT_EQ(words[i] & 0x0F, k % 4) << "channel of sample " << i;
    }
  }

  sim::Card* card_ = nullptr;
  std::array<std::unique_ptr<sim::DcSignal>, 4> signals_;
  std::vector<std::uint16_t> buffer_;
  std::uint32_t address_ = 0;
};

TEST_F(CardAcquisitionTest, InterruptOneShotAtOneKilohertzOnATrb620) {
  PlugCard(55);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 55, ev), 0u);
  ProgramCard(1000, false);
  ASSERT_EQ(IntStart(0, 1000, 1, false, 55), 0u);
  const sim::Nanos started = machine_.clock().Now();
  ReleasePacer();

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 5000), WAIT_OBJECT_0);
  EXPECT_EQ(Status(0).position, 500u);
  EXPECT_EQ(Status(0).ready_half, 1);
  const sim::Nanos half_time = machine_.clock().Now() - started;
  EXPECT_NEAR(static_cast<double>(half_time), 500e6, 2e6);
  ResetEvent(ev.win32[qeltrbs::kBufferChangeHandle]);

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kBufferChangeHandle));
  EXPECT_NEAR(static_cast<double>(machine_.clock().Now() - started), 1000e6, 2e6);
  const auto s = Status(0);
  EXPECT_EQ(s.stopped, 1);
  EXPECT_EQ(s.ready_half, 2);
  EXPECT_EQ(s.position, 1000u);
  ExpectScanSamples(buffer_, 1000);

  // The handler stopped the card: no conversion since, no interrupt pending.
  const std::uint64_t delivered = board_.pic().delivered(kLevel);
  RunFor(100 * sim::kMillisecond);
  EXPECT_EQ(board_.pic().delivered(kLevel), delivered);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 0), 0u);
  EXPECT_EQ(board_.linear().LockCount(address_), 0u);
}

TEST_F(CardAcquisitionTest, InterruptCyclicWrapsToIndexZero) {
  PlugCard(109);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 109, ev), 0u);
  ProgramCard(1000, false);
  ASSERT_EQ(IntStart(0, 100, 1, true, 109), 0u);
  ReleasePacer();
  // Half and full notices of two passes, then the half notice of the third.
  for (int notice = 0; notice < 5; ++notice) {
    ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 5000), WAIT_OBJECT_0)
        << notice;
    ResetEvent(ev.win32[qeltrbs::kBufferChangeHandle]);
    EXPECT_EQ(Status(0).ready_half, notice % 2 == 0 ? 1 : 2) << notice;
  }
  const auto s = Status(0);
  EXPECT_EQ(s.stopped, 0);
  EXPECT_EQ(s.position, 50u);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));
  // Index 0 holds sample 200 now; the second half still the second pass's.
  std::vector<std::uint16_t> wrapped(buffer_.begin(), buffer_.begin() + 50);
  ExpectScanSamples(wrapped, 50, 200);
  std::vector<std::uint16_t> older(buffer_.begin() + 50, buffer_.end());
  ExpectScanSamples(older, 50, 150);
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kTerminatedHandle));
  EXPECT_FALSE(platform_.IrqHooked(kLevel));
}

TEST_F(CardAcquisitionTest, FifoBlocksOf512OnTheTrb623) {
  PlugCard(177);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 177, ev), 0u);
  ProgramCard(10000, false);
  Out(sim::kTrb623FifoControlOffset, sim::kTrb623FifoEnable);
  ASSERT_EQ(IntStart(0, 1024, 512, false, 177), 0u);
  ReleasePacer();

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 5000), WAIT_OBJECT_0);
  EXPECT_EQ(Status(0).position, 512u);
  EXPECT_EQ(Status(0).ready_half, 1);
  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 5000), WAIT_OBJECT_0);
  EXPECT_EQ(Status(0).position, 1024u);
  EXPECT_EQ(Status(0).ready_half, 2);
  ExpectScanSamples(buffer_, 1024);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
}

class CardDmaTest : public CardAcquisitionTest {
 protected:
  std::uint32_t DmaStart(std::uint32_t slot, std::uint32_t count, bool cyclic) {
    qeltrbs::DmaBufferAllocRecord alloc{slot, count * 2, 0, 0, cyclic, 0};
    EXPECT_EQ(Send(qeltrbs::kDmaBufferAlloc, alloc), 0u);
    EXPECT_EQ(alloc.failure_flag, 0u);
    qeltrbs::DmaAcqStartRecord r{};
    r.slot = slot;
    r.irq_number = kLevel;
    r.dma_channel = kDmaChannel;
    r.sample_count = count;
    r.base_address = kBase;
    r.board_id = 109;
    r.events_enabled = 1;
    return Send(qeltrbs::kDmaAcqStart, r);
  }
  std::vector<std::uint16_t> CopyOut(std::uint32_t slot, std::uint32_t count) {
    std::vector<std::uint16_t> out(count);
    const std::uint32_t address = platform_.MapClientBuffer(out.data(), out.size() * 2);
    qeltrbs::DmaDataCopyRecord r{slot, count * 2, address};
    EXPECT_EQ(Send(qeltrbs::kDmaDataCopy, r), 0u);
    platform_.UnmapClientBuffer(address);
    return out;
  }
};

TEST_F(CardDmaTest, OneShotFillsTheBufferThroughTheDmaController) {
  PlugCard(109);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 109, ev), 0u);
  ProgramCard(10000, true);
  ASSERT_EQ(DmaStart(0, 4096, false), 0u);
  ReleasePacer();

  RunFor(100 * sim::kMillisecond + 50 * sim::kMicrosecond);  // about 1000 conversions
  auto s = Status(0);
  EXPECT_EQ(s.stopped, 0);
  EXPECT_NEAR(s.position, 1001.0, 2.0);  // the count's 8191 - 2k bytes, halved
  EXPECT_EQ(s.ready_half, 0);

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kBufferChangeHandle));
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
  s = Status(0);
  EXPECT_EQ(s.stopped, 1);
  EXPECT_EQ(s.ready_half, 2);
  EXPECT_EQ(s.position, 4096u);
  ExpectScanSamples(CopyOut(0, 4096), 4096);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 0), 0u);
  EXPECT_EQ(platform_.allocated_blocks(), 0u);
}

TEST_F(CardDmaTest, CyclicReArmsAndOverrunsWithoutACopy) {
  PlugCard(109);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 109, ev), 0u);
  ProgramCard(10000, true);
  ASSERT_EQ(DmaStart(0, 2048, true), 0u);
  ReleasePacer();

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 5000), WAIT_OBJECT_0);
  ResetEvent(ev.win32[qeltrbs::kBufferChangeHandle]);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
  ExpectScanSamples(CopyOut(0, 2048), 2048);  // the copy clears "buffer full"

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 5000), WAIT_OBJECT_0);
  ResetEvent(ev.win32[qeltrbs::kBufferChangeHandle]);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));

  // No copy this time: the third pass finds the second still unread.
  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kOverrunHandle], 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kBufferChangeHandle));
  EXPECT_EQ(Status(0).stopped, 0);
  ExpectScanSamples(CopyOut(0, 2048), 2048, std::uint64_t{2} * 2048);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kTerminatedHandle));
  EXPECT_FALSE(platform_.DmaChannelVirtualized(kDmaChannel));
}

}  // namespace
}  // namespace vxdtest
