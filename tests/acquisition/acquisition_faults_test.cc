// Acquisitions that used to lose, mix or misplace samples, or leak, without
// a word: DMA notices, a DMA count below the buffer, a buffer smaller than
// the count, a half written over between the check and the copy, and the
// handles a device's last close leaves.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/simulated_acquisition_fixture.h"
#include "platform/object_counts.h"

namespace trbtest {
namespace {

constexpr double kCodeVolts = 5.0 / 2048;

// Every conversion one code above the last, at `rate`.
sim::Scenario CounterScenario(std::uint32_t board, std::uint32_t rate, int channel = 0) {
  sim::Scenario scenario;
  AcquisitionCard(scenario, board)
      .Signal(channel,
              sim::StaircaseSpec{-2047 * kCodeVolts, kCodeVolts, static_cast<double>(rate), 4096});
  return scenario;
}

class FaultTest : public SimulatedAcquisitionTest {
 protected:
  // Closes the device and takes the machine down, so that a table's next
  // case boots afresh.
  void Restart() {
    if (handle_ != 0) DeviceClose(&handle_);
    handle_ = 0;
    system_.reset();
    for (HGLOBAL block : buffers_) {
      while (GlobalUnlock(block)) {
      }
      GlobalFree(block);
    }
    buffers_.clear();
  }
};

// DMA mode: the controller interrupts only at the end of the buffer; the
// first half is announced when the kernel driver's timer finds the
// controller past the half point, within a few conversions paced by the
// pacer and within 2 ms paced by the trigger input.
TEST_F(FaultTest, DmaHalvesAreAnnouncedAsTheyComplete) {
  struct Case {
    const char* what;
    std::uint32_t rate;  // the pacer's, or the trigger input's
    std::uint32_t count;
    bool external;
    std::uint32_t late;  // samples past a half point at most
  };
  const Case cases[] = {
      {"100 kS/s, 2048", 100000, 2048, false, 3},
      {"20 kS/s, 4096", 20000, 4096, false, 3},
      {"1 kS/s, 2048", 1000, 2048, false, 3},
      {"trigger input at 20 kHz, 8192", 20000, 8192, true, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Scenario scenario = CounterScenario(109, c.rate);
    if (c.external) scenario.cards[0].ExternalTrigger(c.rate);
    Boot(109, scenario);
    ASSERT_EQ(Events(QEL_EVENT_BUFCHANGE | QEL_EVENT_OVERRUN, 1, 1), 0u);
    ASSERT_EQ(Allocate(QEL_DMA_MODE_CYCLIC, c.count), 0u);
    ASSERT_EQ(DmaStart(c.rate, 0, 0, c.count, c.external ? QEL_START_EXTERNAL_TRIGGER : 0), 0u);
    for (std::uint32_t notice = 1; notice <= 6; ++notice) {
      std::uint16_t type = 0;
      ASSERT_EQ(WaitEvent(&type, 20000), 0u) << notice;
      ASSERT_EQ(type, QEL_EVENT_BUFCHANGE) << notice;
      const Status s = Check();
      const std::uint32_t boundary = notice * (c.count / 2);
      EXPECT_GE(s.s2, boundary) << notice;
      EXPECT_LE(s.s2, boundary + c.late) << notice;
      EXPECT_EQ(s.s3, notice % 2 == 1 ? 1 : 2) << notice;
      // Copied at once: nothing is lost.
      const std::uint32_t first = notice % 2 == 1 ? 0 : c.count / 2;
      ASSERT_EQ(Readings(first, c.count / 2).size(), c.count / 2);
      EXPECT_EQ(s.s4, 0);
    }
    EXPECT_EQ(Terminate(), 0u);
    EXPECT_EQ(FreeBuffer(), 0u);
    ExpectReleased();
    Restart();
  }
}

// A DMA count below the allocation is the transfer length: the half, the
// end and the progress all count from it, and the samples are the first
// `count` of the buffer.
TEST_F(FaultTest, ADmaCountBelowTheAllocationIsTheTransferLength) {
  struct Case {
    std::uint32_t allocated;
    std::uint32_t count;
  };
  constexpr std::uint32_t kRate = 10000;
  for (const Case& c :
       {Case{8192, 4096}, Case{4096, 4096}, Case{32768, 2048}, Case{32768, 32768}}) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.allocated));
    Boot(109, CounterScenario(109, kRate));
    ASSERT_EQ(Events(QEL_EVENT_BUFCHANGE | QEL_EVENT_TERMINATED, 1, 1), 0u);
    ASSERT_EQ(Allocate(0, c.allocated), 0u);
    const sim::Nanos started = Now();
    ASSERT_EQ(DmaStart(kRate, 0, 0, c.count), 0u);
    EXPECT_EQ(Check().s2, 0u);  // a 64 KB pass reads 0xFFFF before it starts
    std::uint16_t type = 0;
    ASSERT_EQ(WaitEvent(&type, 10000), 0u);
    ASSERT_EQ(type, QEL_EVENT_BUFCHANGE);
    Status s = Check();
    EXPECT_EQ(s.s3, 1);
    EXPECT_GE(s.s2, c.count / 2);
    EXPECT_LE(s.s2, c.count / 2 + 3);
    ASSERT_EQ(WaitEvent(&type, 10000), 0u);
    ASSERT_EQ(type, QEL_EVENT_BUFCHANGE);
    ASSERT_EQ(WaitEvent(&type, 10000), 0u);
    EXPECT_EQ(type, QEL_EVENT_TERMINATED);
    const double expected_ns = c.count * 1e9 / kRate;
    EXPECT_NEAR(static_cast<double>(Now() - started), expected_ns, expected_ns * 0.01 + 2e6);
    s = Check();
    EXPECT_EQ(s.s1, 2);
    EXPECT_EQ(s.s2, c.count);
    const std::vector<std::uint16_t> readings = Readings(0, c.count);
    for (std::uint32_t k = 1; k < c.count; ++k) {
      ASSERT_EQ(readings[k], (readings[0] + k) % 4096) << k;
    }
    EXPECT_EQ(FreeBuffer(), 0u);
    ExpectReleased();
    Restart();
  }
}

// The kernel driver stores count x 2 bytes: a block that holds fewer is
// refused before anything reaches the card, and the block is left unlocked.
TEST_F(FaultTest, AnInterruptBufferSmallerThanTheCountIsRefusedUntouched) {
  Boot(109, CounterScenario(109, 1000));
  struct Case {
    const char* what;
    std::uint32_t bytes;
    std::uint32_t count;
    bool scan;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"64 bytes for 1000", 64, 1000, false, Dev(ErrInvalidCount)},
      {"one byte short", 1999, 1000, false, Dev(ErrInvalidCount)},
      {"scan, one sample short", 1998, 1000, true, Dev(ErrInvalidCount)},
      {"exactly", 2000, 1000, false, 0},
      {"scan, exactly", 2000, 1000, true, 0},
  };
  for (const Case& c : cases) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.bytes);
    buffers_.push_back(block);
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
    std::vector<std::uint16_t> gains = {0, 0};
    system_->bus().ClearTrace();
    system_->bus().EnableTrace(true);
    const std::uint32_t r = c.scan ? IntScanStart(1000, 0, gains, value, c.count)
                                   : IntStart(1000, 0, 0, value, c.count);
    EXPECT_EQ(r, c.result) << c.what;
    if (c.result != 0) {
      for (const sim::BusAccess& a : system_->bus().trace()) {
        EXPECT_FALSE(a.write) << c.what << ": port " << a.port;
      }
      EXPECT_EQ(LockCount(value), 0u) << c.what;
    } else {
      EXPECT_EQ(LockCount(value), 1u) << c.what;
      EXPECT_EQ(Terminate(), 0u);
    }
    system_->bus().EnableTrace(false);
  }
  ExpectReleased();
}

// An application that checked a half complete and then came too late to
// copy it: the card has begun writing the next pass over it. The copy is
// refused rather than handed out half new and half old, the half is counted
// lost, and what is whole is still copied.
TEST_F(FaultTest, AHalfWrittenOverBetweenTheCheckAndTheCopyIsRefused) {
  constexpr std::uint32_t kRate = 10000;
  constexpr std::uint32_t kCount = 4000;
  for (const bool dma : {false, true}) {
    SCOPED_TRACE(dma ? "DMA" : "interrupt");
    Boot(109, CounterScenario(109, kRate));
    ASSERT_EQ(Events(QEL_EVENT_BUFCHANGE, 1, 1), 0u);
    if (dma) {
      ASSERT_EQ(Allocate(QEL_DMA_MODE_CYCLIC, kCount), 0u);
      ASSERT_EQ(DmaStart(kRate, 0, 0, kCount), 0u);
    } else {
      ASSERT_EQ(IntStart(kRate, 0, 0, Buffer(kCount), kCount, true), 0u);
    }
    std::uint16_t type = 0;
    ASSERT_EQ(WaitEvent(&type, 10000), 0u);
    Status s = Check();
    ASSERT_EQ(s.s3, 1);  // the first half is complete
    Wait(300);           // one and a half halves: into the second pass
    std::vector<std::uint16_t> out(kCount / 2, 0xABCD);
    EXPECT_EQ(
        Proc(kCodeFAITransfer, handle_, FAITransferRecord{0, out.data(), 0, 0, kCount / 2, 0}),
        Dev(QEL_STATUS_OVERWRITTEN));
    EXPECT_EQ(out[0], 0xABCD);  // untouched
    s = Check();
    EXPECT_EQ(s.s4, 1);
    EXPECT_GT(s.s2, kCount);
    const std::uint32_t position = s.s2 % kCount;
    ASSERT_LT(position, kCount / 2);
    // The second half of the first pass is whole; so is what the second pass
    // has stored so far. Where the lost half's remains begin is refused.
    const std::vector<std::uint16_t> second = Readings(kCount / 2, kCount / 2);
    const std::vector<std::uint16_t> stored = Readings(0, position);
    EXPECT_EQ(stored[0], (second[0] + kCount / 2) % 4096);
    EXPECT_EQ(stored[position - 1], (second[0] + kCount / 2 + position - 1) % 4096);
    std::uint32_t result = 0;
    Volts(position - 1, 2, &result);
    EXPECT_EQ(result, Dev(QEL_STATUS_OVERWRITTEN));
    EXPECT_EQ(Terminate(), 0u);
    if (dma) {
      EXPECT_EQ(FreeBuffer(), 0u);
    }
    ExpectReleased();
    Restart();
  }
}

// What the last close of a device leaves behind: nothing. Intermediate
// closes of a TRB-630 keep its event handles (the record still has them);
// the last one closes them.
TEST_F(FaultTest, TheLastCloseLeavesNoHandles) {
  struct Case {
    const char* what;
    std::uint32_t board;
    int opens;
    std::function<void()> use;
  };
  const std::vector<Case> cases = {
      {"interrupt acquisition that ended by itself", 109, 1,
       [this] {
         ASSERT_EQ(IntStart(10000, 0, 0, Buffer(500), 500), 0u);
         Wait(100);
         EXPECT_EQ(Check().s1, 2);
       }},
      {"DMA acquisition that ended by itself", 109, 1,
       [this] {
         ASSERT_EQ(Allocate(0, 2048), 0u);
         ASSERT_EQ(DmaStart(10000, 0, 0, 2048), 0u);
         Wait(300);
         EXPECT_EQ(Check().s1, 2);
       }},
      {"events on a TRB-630", 148, 1, [this] { ASSERT_EQ(Events(QEL_EVENT_INTERRUPT, 1, 1), 0u); }},
      {"events on a TRB-630 opened twice", 148, 2,
       [this] { ASSERT_EQ(Events(QEL_EVENT_INTERRUPT, 1, 1), 0u); }},
      {"events and an acquisition on a TRB-621 opened twice", 109, 2,
       [this] {
         ASSERT_EQ(Events(15, 1, 1), 0u);
         ASSERT_EQ(IntStart(10000, 0, 0, Buffer(500), 500), 0u);
         Wait(100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::ObjectCounts before = platform::CountObjects();
    sim::Scenario scenario;
    scenario.AddCard(kDevice, c.board, 0x300);
    if (c.board == 109) scenario = CounterScenario(109, 10000);
    Boot(c.board, scenario);
    DeviceHandle second = 0;
    if (c.opens == 2) {
      ASSERT_EQ(DeviceOpen(kDevice, &second), 0u);
    }
    c.use();
    if (c.opens == 2) {
      const std::size_t open = platform::CountObjects().event_handles;
      ASSERT_EQ(DeviceClose(&second), 0u);
      if (c.board == 148) {
        EXPECT_EQ(platform::CountObjects().event_handles, open);
      }
    }
    ASSERT_EQ(DeviceClose(&handle_), 0u);
    handle_ = 0;
    Restart();
    const platform::ObjectCounts after = platform::CountObjects();
    EXPECT_EQ(after.event_handles, before.event_handles);
    EXPECT_EQ(after.device_handles, before.device_handles);
  }
}

}  // namespace
}  // namespace trbtest
