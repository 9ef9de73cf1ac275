// Interrupt and DMA acquisitions on the simulated cards, from the library's
// start to the samples in volts, with the events arriving on a second thread.
#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include "acquisition/simulated_acquisition_fixture.h"
#include "platform/object_counts.h"
#include "sim/signals/waveforms.h"

namespace trbtest {
namespace {

constexpr double kSineAmplitude = 4.0;
constexpr double kSineHz = 50.0;
// One code of the +/-5 V range (gain code 0), and a little for the timing
// of the fitted start.
constexpr double kCode5V = 10.0 / 4096;

sim::Scenario SineScenario(std::uint32_t board) {
  sim::Scenario scenario;
  AcquisitionCard(scenario, board).Signal(0, sim::SineSpec{kSineAmplitude, kSineHz, 0.0, 0.0});
  return scenario;
}

// The events CheckEvent reports until the terminated event (or a failure),
// collected on a thread of their own as an application would.
class EventCollector {
 public:
  explicit EventCollector(DeviceHandle handle, std::uint32_t timeout_ms = 10000)
      : thread_([this, handle, timeout_ms] {
          for (;;) {
            std::uint16_t type = 0xFFFF;
            const std::uint32_t r =
                Proc(kCodeCheckEvent, handle, CheckEventRecord{&type, timeout_ms});
            results_.push_back(r);
            types_.push_back(type);
            if (r != 0 || type == 4) break;
          }
        }) {}
  ~EventCollector() {
    if (thread_.joinable()) thread_.join();
  }
  void Join() { thread_.join(); }
  const std::vector<std::uint16_t>& types() const { return types_; }
  const std::vector<std::uint32_t>& results() const { return results_; }

 private:
  std::vector<std::uint16_t> types_;
  std::vector<std::uint32_t> results_;
  std::thread thread_;
};

class AcquisitionEndToEndTest : public SimulatedAcquisitionTest {
 protected:
  // Checks every sample against the sine at the fitted conversion times; the
  // first conversion comes within a period of `started` (the pacer's first
  // period, after the start's own register writes).
  void ExpectSine(const std::vector<float>& volts, std::uint32_t rate, sim::Nanos started) {
    const sim::Nanos after = started > sim::kMillisecond ? started - sim::kMillisecond : 0;
    auto* sine = system_->installation().analog_source<sim::SineSignal>(kDevice, 0);
    ASSERT_NE(sine, nullptr);
    const sim::Nanos period = sim::kSecond / rate;
    const sim::Nanos t0 = FitStart(*sine, volts, period, after, 2 * sim::kMillisecond);
    EXPECT_LT(t0 - after, sim::kMillisecond + 2 * period)
        << "first conversion later than one period after the start";
    for (std::size_t k = 0; k < volts.size(); ++k) {
      const double expected = sine->Volts(t0 + static_cast<sim::Nanos>(k) * period);
      ASSERT_NEAR(volts[k], expected, 1.5 * kCode5V) << "sample " << k;
    }
  }
};

struct InterruptCase {
  const char* name;
  std::uint32_t board;
  std::uint16_t trigger_count;
};

class InterruptSineTest : public AcquisitionEndToEndTest,
                          public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptSineTest, ReturnsTheSineWithHalfFullAndTerminatedEvents) {
  const InterruptCase& c = GetParam();
  Boot(c.board, SineScenario(c.board));
  ASSERT_EQ(Events(2 | 4, 1, c.trigger_count), 0u);
  const std::uint32_t buffer = Buffer(4096);
  const sim::Nanos before = Now();
  ASSERT_EQ(IntStart(10000, 0, 0, buffer, 4096, false, c.trigger_count), 0u);
  EXPECT_EQ(LockCount(buffer), 1u);
  const sim::Nanos started = Now();
  EXPECT_GE(started - before, 30 * sim::kMillisecond);  // the settling wait

  EventCollector events(handle_);
  events.Join();
  EXPECT_EQ(events.types(), (std::vector<std::uint16_t>{2, 2, 4}));
  EXPECT_EQ(events.results(), (std::vector<std::uint32_t>{0, 0, 0}));
  // 4096 samples at 10 kS/s.
  EXPECT_NEAR(static_cast<double>(Now() - started), 409.6e6, 2e6);

  const Status s = Check();
  EXPECT_EQ(s.s1, 2);  // completed
  EXPECT_EQ(s.s2, 4096u);
  EXPECT_EQ(s.s3, 2);
  EXPECT_EQ(s.s4, 0);
  ExpectSine(Volts(0, 4096), 10000, started);
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Cards, InterruptSineTest,
                         ::testing::Values(InterruptCase{"Trb621", 109, 1},
                                           InterruptCase{"Trb623Fifo", 177, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// Four channels at four levels, each read at its own gain: the scan starts
// at 14 and wraps to 0 and 1 on a card of 16 inputs.
struct ScanCase {
  const char* name;
  bool dma;
  bool cyclic;
};

class ScanTest : public AcquisitionEndToEndTest, public ::testing::WithParamInterface<ScanCase> {
 protected:
  static constexpr std::array<int, 4> kChannels = {14, 15, 0, 1};
  static constexpr std::array<double, 4> kLevels = {3.3, -2.0, 1.0, -0.5};
  // Full scales of gain codes 0 to 3: +/-5, 2.5, 1.25, 0.625 V.
  static constexpr std::array<double, 4> kFullScale = {5.0, 2.5, 1.25, 0.625};

  void SetUp() override {
    sim::Scenario scenario;
    sim::CardSpec& card = AcquisitionCard(scenario, 109);
    for (int i = 0; i < 4; ++i) card.Signal(kChannels[i], sim::DcSpec{kLevels[i]});
    Boot(109, scenario);
  }

  void ExpectScan(const std::vector<float>& volts, std::uint32_t first) {
    for (std::size_t k = 0; k < volts.size(); ++k) {
      const std::size_t position = (first + k) % 4;
      ASSERT_NEAR(volts[k], kLevels[position], 2.0 * kFullScale[position] / 2048)
          << "sample " << first + k;
    }
  }
};

TEST_P(ScanTest, EveryChannelKeepsItsSignalAndScaleInOrder) {
  const ScanCase& c = GetParam();
  std::vector<std::uint16_t> gains = {0, 1, 2, 3};
  constexpr std::uint32_t kCount = 4096;
  ASSERT_EQ(Events(2 | 4 | 8, 1, 1), 0u);
  if (c.dma) {
    ASSERT_EQ(Allocate(c.cyclic ? QEL_DMA_MODE_CYCLIC : 0, kCount), 0u);
    ASSERT_EQ(DmaScanStart(20000, 14, gains, kCount), 0u);
  } else {
    ASSERT_EQ(IntScanStart(20000, 14, gains, Buffer(kCount), kCount, c.cyclic), 0u);
  }
  if (c.cyclic) {
    // Two passes, copying each half as it is announced; no overrun.
    for (int notice = 0; notice < 4; ++notice) {
      std::uint16_t type = 0;
      ASSERT_EQ(WaitEvent(&type, 10000), 0u);
      ASSERT_EQ(type, 2) << notice;
      const std::uint32_t first = notice % 2 == 0 ? 0 : kCount / 2;
      ExpectScan(Volts(first, kCount / 2), first);
    }
    EXPECT_EQ(Check().s1, 1);
    EXPECT_EQ(Check().s4, 0);
    EXPECT_EQ(Terminate(), 0u);
    std::uint16_t type = 0;
    ASSERT_EQ(WaitEvent(&type, 0), 0u);
    EXPECT_EQ(type, 4);  // the terminate's own event, no second termination
  } else {
    EventCollector events(handle_);
    events.Join();
    EXPECT_EQ(events.types().back(), 4);
    EXPECT_EQ(Check().s1, 2);
    ExpectScan(Volts(0, kCount), 0);
    // A window that starts inside the scan keeps each sample's own scale.
    ExpectScan(Volts(6, 10), 6);
    // Raw readings ignore the gains: channel 14's 3.3 V at +/-5 V.
    const std::uint16_t reading = Readings(0, 1)[0];
    EXPECT_NEAR(reading, (3.3 + 5.0) / 10.0 * 4096, 2.0);
  }
  EXPECT_EQ(Stop(), 0u);
  EXPECT_EQ(Check().s1, 0);
  if (c.dma) {
    EXPECT_EQ(FreeBuffer(), 0u);
  }
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Modes, ScanTest,
                         ::testing::Values(ScanCase{"InterruptOneShot", false, false},
                                           ScanCase{"InterruptCyclic", false, true},
                                           ScanCase{"DmaOneShot", true, false},
                                           ScanCase{"DmaCyclic", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AcquisitionEndToEndTest, DmaOneShotReturnsTheSineAndAnyWindowOfIt) {
  Boot(109, SineScenario(109));
  std::uint32_t capacity = 0;
  std::uint32_t address = 0;
  ASSERT_EQ(Allocate(0, 8192, &capacity, &address), 0u);
  EXPECT_EQ(capacity, 8192u);
  EXPECT_NE(address, 0u);
  const sim::Nanos started = Now();
  ASSERT_EQ(DmaStart(10000, 0, 0, 8192), 0u);
  // Part way: the status follows the controller's progress.
  Wait(200);
  Status s = Check();
  EXPECT_EQ(s.s1, 1);
  EXPECT_NEAR(s.s2, 2000.0, 20.0);
  Wait(700);
  s = Check();
  EXPECT_EQ(s.s1, 2);
  EXPECT_EQ(s.s2, 8192u);
  EXPECT_EQ(s.s3, 2);
  const std::vector<float> all = Volts(0, 8192);
  ExpectSine(all, 10000, started);
  // Windows anywhere in the buffer are the same samples.
  for (std::uint32_t first : {1u, 100u, 4095u, 8191u}) {
    const std::uint32_t n = std::min<std::uint32_t>(50, 8192 - first);
    const std::vector<float> window = Volts(first, n);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(window[i], all[first + i]) << first + i;
  }
  EXPECT_EQ(FreeBuffer(), 0u);
  ExpectReleased();
}

// In real time the clock's thread runs due events in batches, and on a
// loaded host late; a check must still report what the card has done by the
// machine's time. With the thread stopped (the worst such host) and the
// machine moved well past the end, the check alone has to bring the
// acquisition up to date, in either transfer mode.
TEST_F(AcquisitionEndToEndTest, InRealTimeACheckReportsWhatFellDueWithoutTheClocksThread) {
  constexpr std::uint32_t kCount = 2048;  // a DMA count takes whole 2048s
  for (const bool dma : {false, true}) {
    SCOPED_TRACE(dma ? "DMA" : "interrupt");
    Boot(109, SineScenario(109), kIrq, kDmaChannel, sim::ClockMode::kRealTime);
    system_->clock().Stop();
    if (dma) {
      ASSERT_EQ(Allocate(0, kCount), 0u);
      ASSERT_EQ(DmaStart(100000, 0, 0, kCount), 0u);
    } else {
      ASSERT_EQ(IntStart(100000, 0, 0, Buffer(kCount), kCount), 0u);
    }
    system_->clock().Charge(100 * sim::kMillisecond);  // five times the acquisition
    const Status s = Check();
    EXPECT_EQ(s.s1, 2);
    EXPECT_EQ(s.s2, kCount);
    if (dma) {
      EXPECT_EQ(FreeBuffer(), 0u);
    }
    DeviceClose(&handle_);
    system_.reset();
  }
}

TEST_F(AcquisitionEndToEndTest, CyclicDmaNotCopiedInTimeReportsOverrun) {
  Boot(109, SineScenario(109));
  ASSERT_EQ(Events(2 | 8, 1, 1), 0u);
  ASSERT_EQ(Allocate(QEL_DMA_MODE_CYCLIC, 2048), 0u);
  ASSERT_EQ(DmaStart(10000, 0, 0, 2048), 0u);
  // Nobody copies: the second pass writes over the first half unread (after
  // the half and the end of the first pass were announced).
  std::vector<std::uint16_t> types;
  for (int i = 0; i < 6 && (types.empty() || types.back() != 8); ++i) {
    std::uint16_t type = 0;
    ASSERT_EQ(WaitEvent(&type, 10000), 0u);
    types.push_back(type);
  }
  EXPECT_EQ(types.back(), 8);
  EXPECT_EQ(types.front(), 2);
  EXPECT_EQ(Check().s4, 1);
  EXPECT_EQ(Overrun(), 0u);
  EXPECT_EQ(Check().s4, 0);
  EXPECT_EQ(Check().s1, 1);  // a cyclic acquisition goes on
  EXPECT_EQ(Terminate(), 0u);
  EXPECT_EQ(FreeBuffer(), 0u);
  ExpectReleased();
}

TEST_F(AcquisitionEndToEndTest, WithoutEventsTheAcquisitionStillCompletes) {
  Boot(109, SineScenario(109));
  const std::uint32_t buffer = Buffer(1000);
  ASSERT_EQ(IntStart(1000, 0, 0, buffer, 1000), 0u);
  EXPECT_EQ(Check().s1, 1);
  Wait(1100);
  const Status s = Check();
  EXPECT_EQ(s.s1, 2);
  EXPECT_EQ(s.s2, 1000u);
  // Ended by itself: terminate finds nothing running and leaves the buffer
  // locked, as the application asked for it.
  EXPECT_EQ(Terminate(), 0u);
  EXPECT_EQ(LockCount(buffer), 1u);
  ExpectReleased();
}

TEST_F(AcquisitionEndToEndTest, ASecondStartWhileRunningIsBusy) {
  Boot(109, SineScenario(109));
  ASSERT_EQ(IntStart(1000, 0, 0, Buffer(1000), 1000, true), 0u);
  EXPECT_EQ(IntStart(1000, 0, 0, Buffer(1000), 1000), Dev(ErrAcquisitionBusy));
  EXPECT_EQ(Allocate(0, 4096), Dev(QEL_STATUS_BUSY));
  EXPECT_EQ(DmaStart(1000, 0, 0, 4096), Dev(ErrAcquisitionBusy));
  EXPECT_EQ(Terminate(), 0u);
  ASSERT_EQ(Allocate(0, 4096), 0u);
  EXPECT_EQ(DmaStart(1000, 0, 0, 4096), 0u);
  EXPECT_EQ(Stop(), 0u);
  ExpectReleased();
}

TEST_F(AcquisitionEndToEndTest, HundredsOfStartStopCyclesLeakNothing) {
  Boot(109, SineScenario(109));
  ASSERT_EQ(Events(15, 1, 1), 0u);
  const std::uint32_t buffer = Buffer(1024);
  ASSERT_EQ(Allocate(QEL_DMA_MODE_CYCLIC, 2048), 0u);
  const platform::ObjectCounts before = platform::CountObjects();
  for (int i = 0; i < 300; ++i) {
    switch (i % 3) {
      case 0:
        ASSERT_EQ(IntStart(10000, 0, 0, buffer, 1024, true), 0u) << i;
        break;
      case 1:
        ASSERT_EQ(IntStart(10000, 0, 0, buffer, 1024, false), 0u) << i;
        break;
      case 2:
        ASSERT_EQ(DmaStart(10000, 0, 0, 2048), 0u) << i;
        break;
    }
    Wait(static_cast<DWORD>(i % 7) * 20);  // stopped at every stage, or after the end
    if (i % 2 == 0) {
      ASSERT_EQ(Terminate(), 0u);
    } else {
      ASSERT_EQ(Stop(), 0u);
    }
    while (GlobalUnlock(reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(buffer)))) {
    }
    ExpectReleased();
  }
  const platform::ObjectCounts after = platform::CountObjects();
  EXPECT_EQ(after.event_handles, before.event_handles);
  EXPECT_EQ(after.device_handles, before.device_handles);
  EXPECT_EQ(after.global_blocks, before.global_blocks);
  EXPECT_EQ(LockCount(buffer), 0u);
  {
    std::lock_guard<std::recursive_mutex> lock(system_->machine().mutex());
    EXPECT_EQ(system_->vmm_platform().allocated_blocks(), 1u);  // the DMA buffer
    EXPECT_EQ(system_->motherboard().linear().LockCount(0), 0u);
  }
  EXPECT_EQ(FreeBuffer(), 0u);
  std::lock_guard<std::recursive_mutex> lock(system_->machine().mutex());
  EXPECT_EQ(system_->vmm_platform().allocated_blocks(), 0u);
}

TEST_F(AcquisitionEndToEndTest, ClosingTheDeviceEndsItsAcquisition) {
  Boot(109, SineScenario(109));
  std::vector<std::uint16_t> buffer(1000, 0xAAAA);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2000);
  buffers_.push_back(block);
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  ASSERT_EQ(IntStart(10000, 0, 0, value, 1000, true), 0u);
  Wait(50);
  ASSERT_EQ(DeviceClose(&handle_), 0u);
  handle_ = 0;
  ExpectReleased();
  // Nothing writes into the caller's buffer any more.
  auto* samples = static_cast<std::uint16_t*>(GlobalLock(block));
  samples[0] = 0x1234;
  Wait(500);
  EXPECT_EQ(samples[0], 0x1234);
  GlobalUnlock(block);
}

// What the kernel driver refuses, through the library's codes: the status it
// returns is added to the device part.
TEST_F(AcquisitionEndToEndTest, KernelRefusalsComeBackAsDeviceStatuses) {
  Boot(109, SineScenario(109));
  struct Case {
    const char* what;
    std::function<std::uint32_t()> call;
    std::uint32_t status;
  };
  const std::vector<Case> cases = {
      {"DMA start without a buffer", [&] { return DmaStart(1000, 0, 0, 4096); },
       QEL_STATUS_NO_DMA_BUFFER},
      {"allocation of 0 samples", [&] { return Allocate(0, 0); }, QEL_STATUS_BAD_PARAMETER},
      {"allocation above one pass", [&] { return Allocate(0, 32770); }, QEL_STATUS_BAD_PARAMETER},
      {"reserved mode bits", [&] { return Allocate(2, 4096); }, QEL_STATUS_BAD_PARAMETER},
      {"allocation", [&] { return Allocate(0, 4096); }, 0},
      {"DMA count above the buffer", [&] { return DmaStart(1000, 0, 0, 8192); },
       QEL_STATUS_BUFFER_TOO_SMALL},
      {"unknown start option", [&] { return IntStart(1000, 0, 0, Buffer(64), 64, false, 1, 7); },
       QEL_STATUS_BAD_START_OPTION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status == 0 ? 0u : Dev(c.status)) << c.what;
    EXPECT_EQ(Check().s1, 0) << c.what;
  }
  ExpectReleased();
}

// A buffer value that is no memory block is refused before the card is set
// up, and leaves nothing behind that would make the next start busy.
TEST_F(AcquisitionEndToEndTest, ABufferThatIsNoBlockIsRefusedAndTheNextStartRuns) {
  Boot(109, SineScenario(109));
  std::vector<std::uint16_t> gains = {0, 0};
  system_->bus().ClearTrace();
  system_->bus().EnableTrace(true);
  EXPECT_EQ(IntStart(1000, 0, 0, 0x80000001u, 1000), Dev(ErrNullBuffer));
  EXPECT_EQ(IntScanStart(1000, 0, gains, 0x80000001u, 1000), Dev(ErrNullBuffer));
  for (const sim::BusAccess& a : system_->bus().trace()) EXPECT_FALSE(a.write) << a.port;
  EXPECT_EQ(IntStart(1000, 0, 0, Buffer(1000), 1000), 0u);
  EXPECT_EQ(Stop(), 0u);
}

// The kernel driver's side: a read that cannot carry the armed acquisition
// fails and disarms it.
TEST_F(AcquisitionEndToEndTest, AReadThatCannotCarryTheAcquisitionDisarmsIt) {
  Boot(109, SineScenario(109));
  HANDLE h = CreateFileA("\\\\.\\QELTRBS0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  QelIntStartRecord start{};
  start.trigger_count = 1;
  start.sample_count = 100;
  start.counter2_divisor = 2;
  start.counter1_divisor = 5000;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_QEL_INT_START, &start, sizeof start, &start, sizeof start,
                              &returned, nullptr));
  ASSERT_EQ(start.status, 0u);
  auto busy = [&] {
    std::uint16_t in = 0;
    std::uint16_t out = 0xFFFF;
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_QEL_ACQ_STATE, &in, 2, &out, 2, &returned, nullptr));
    return out;
  };
  EXPECT_EQ(busy(), 1);
  std::vector<std::uint16_t> samples(100);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(h, samples.data(), 99 * 2, &read, &overlapped));  // not count x 2
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(busy(), 0);
  EXPECT_FALSE(ReadFile(h, samples.data(), 100 * 2, &read, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(overlapped.hEvent);
  CloseHandle(h);
  ExpectReleased();
}

TEST_F(AcquisitionEndToEndTest, AnInterruptLevelTheCardCannotSelectIsRefused) {
  Boot(109, SineScenario(109), /*irq=*/10);
  EXPECT_EQ(IntStart(1000, 0, 0, Buffer(64), 64), Dev(QEL_STATUS_BAD_RESOURCE));
  ASSERT_EQ(Allocate(0, 4096), 0u);
  EXPECT_EQ(DmaStart(1000, 0, 0, 4096), Dev(QEL_STATUS_BAD_RESOURCE));
  ExpectReleased();
}

TEST_F(AcquisitionEndToEndTest, ExternalTriggerPacesTheConversions) {
  sim::Scenario scenario;
  AcquisitionCard(scenario, 109)
      .Signal(0, sim::SineSpec{kSineAmplitude, kSineHz, 0.0, 0.0})
      .ExternalTrigger(2000.0, 0.0, 300);
  Boot(109, scenario);
  ASSERT_EQ(IntStart(10000, 0, 0, Buffer(500), 500, false, 1, QEL_START_EXTERNAL_TRIGGER), 0u);
  Wait(1000);
  // 300 edges arrived (some before the start): never more conversions than
  // edges, and none paced by the timer.
  const Status s = Check();
  EXPECT_EQ(s.s1, 1);
  EXPECT_GT(s.s2, 0u);
  EXPECT_LE(s.s2, 300u);
  EXPECT_EQ(Terminate(), 0u);
}

}  // namespace
}  // namespace trbtest
