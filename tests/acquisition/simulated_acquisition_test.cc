// Interrupt and DMA acquisitions on the simulated cards, from the library's
// start to the samples in volts, with the events arriving on a second thread.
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
            const std::uint32_t r = Proc(78, handle, CheckEventRecord{&type, timeout_ms});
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
  // Checks every sample against the sine at the fitted conversion times.
  void ExpectSine(const std::vector<float>& volts, std::uint32_t rate, sim::Nanos after) {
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
  ExpectSine(Volts(0, 4096), 10000, started - sim::kMillisecond);
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Cards, InterruptSineTest,
                         ::testing::Values(InterruptCase{"Trb621", 109, 1},
                                           InterruptCase{"Trb623Fifo", 177, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
