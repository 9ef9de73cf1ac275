// Frequency measurement end to end: a pulse train of known frequency on the
// simulated counter input, measured through DriverProc codes 32 and 33 over
// the system's millisecond tick, which follows virtual time.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <optional>
#include <vector>

#include "counter/counter_fixture.h"

namespace trbtest {
namespace {

using sim::kMillisecond;

constexpr std::uint32_t kDevice = 0;

// The error of a reading over `ms` milliseconds of the tick: the interval is
// known to a tick, the pulse count to a pulse.
double Resolution(double hz, double ms) { return hz / (ms - 1) + 1000.0 / (ms - 1); }

class FrequencyTest : public ::testing::TestWithParam<CounterCard> {
 protected:
  DeviceHandle OpenWithTrain(CounterFixture& f, double hz) {
    sim::Scenario scenario;
    scenario.AddCard(kDevice, GetParam().board_id).Counter(0, hz);
    f.Install(scenario);
    return f.Open(kDevice);
  }
};

TEST_P(FrequencyTest, StartProgramsTheCounterForCounting) {
  const CounterCard& c = GetParam();
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 2000.0);
  f.StartTrace();
  ASSERT_EQ(f.FreqStart(h, 2), 0u);
  const std::uint16_t data = c.data_offset + 2;
  std::vector<Access> expected{W(c.control_offset, 0xB0), W(data, 0xFF), W(data, 0xFF)};
  if (c.board_id == kBoardTrb623) expected.insert(expected.begin(), W(10, 0x00));
  EXPECT_EQ(f.Trace(), expected);
}

TEST_P(FrequencyTest, TwoKilohertzOverAQuarterSecondReads2000Hz) {
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 2000.0);
  ASSERT_EQ(f.FreqStart(h, 0), 0u);
  for (int read = 0; read < 4; ++read) {
    SCOPED_TRACE(read);
    f.RunFor(250 * kMillisecond);
    f.StartTrace();
    float hz = 0.0f;
    ASSERT_EQ(f.FreqRead(h, 0, &hz), 0u);
    EXPECT_NEAR(hz, 2000.0, Resolution(2000.0, 250.0));
    // A read latches the counter and reads it, nothing more.
    const CounterCard& c = GetParam();
    EXPECT_EQ(f.Trace(),
              (std::vector<Access>{W(c.control_offset, 0x00), R(c.data_offset), R(c.data_offset)}));
  }
}

// 200 kHz read every 250 ms: 50000 pulses per read, so the 16-bit counter
// wraps between most reads.
TEST_P(FrequencyTest, AWrapBetweenReadsIsAccountedFor) {
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 200000.0);
  ASSERT_EQ(f.FreqStart(h, 0), 0u);
  for (int read = 0; read < 5; ++read) {
    SCOPED_TRACE(read);
    f.RunFor(250 * kMillisecond);
    float hz = 0.0f;
    ASSERT_EQ(f.FreqRead(h, 0, &hz), 0u);
    EXPECT_NEAR(hz, 200000.0, Resolution(200000.0, 250.0));
  }
}

TEST_P(FrequencyTest, ASecondReadInTheSameTickIsRefusedAndChangesNothing) {
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 2000.0);
  ASSERT_EQ(f.FreqStart(h, 0), 0u);
  f.RunFor(100 * kMillisecond);
  float hz = 0.0f;
  ASSERT_EQ(f.FreqRead(h, 0, &hz), 0u);
  // Both reads within one tick: the second one a few port accesses later.
  ASSERT_EQ(GetTickCount(), qel::RecordFromHandle(h)->freq_start_tick[0]);
  const qel::DeviceRecord before = *qel::RecordFromHandle(h);
  float second = -1.0f;
  EXPECT_EQ(f.FreqRead(h, 0, &second), DevicePart(kDevice) + ErrIntervalTooShort);
  EXPECT_EQ(second, -1.0f);
  const qel::DeviceRecord& after = *qel::RecordFromHandle(h);
  EXPECT_EQ(after.freq_start_tick[0], before.freq_start_tick[0]);
  EXPECT_EQ(after.freq_previous_count[0], before.freq_previous_count[0]);
  // The next read covers the whole time since the accepted one.
  f.RunFor(200 * kMillisecond);
  ASSERT_EQ(f.FreqRead(h, 0, &hz), 0u);
  EXPECT_NEAR(hz, 2000.0, Resolution(2000.0, 200.0));
}

TEST_P(FrequencyTest, AReadRightAfterTheStartIsTooShort) {
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 2000.0);
  // Start at the beginning of a tick so that the read falls in the same one.
  f.RunTo((f.Now() / kMillisecond + 1) * kMillisecond);
  ASSERT_EQ(f.FreqStart(h, 0), 0u);
  float hz = -1.0f;
  EXPECT_EQ(f.FreqRead(h, 0, &hz), DevicePart(kDevice) + ErrIntervalTooShort);
  EXPECT_EQ(hz, -1.0f);
}

// Exact measurements: each read covers a whole number of milliseconds on
// the tick and exactly the pulses that rose in it (starts and reads fall
// 0.1 ms after a tick, 1 kHz edges half-way between ticks, 200 kHz edges
// 0.5 us after a start's last write), so the result is exact. The first
// pulse after a start is counted (it only loads the counter, but it is a
// pulse); a read before any pulse gives 0 Hz, also when an earlier
// counting session left the counter part-way; a wrap between two reads
// costs no pulse.
TEST_P(FrequencyTest, ReadsCountEveryPulseSinceTheStartOrTheLastRead) {
  struct Case {
    const char* what;
    double hz;
    double first_edge_s;
    std::optional<std::uint64_t> pulses;  // none: endless
    std::optional<sim::Nanos> earlier;    // an event counting session from 1 ms to then
    sim::Nanos start;                     // the frequency start
    std::vector<float> expected;          // Hz, per read, every 250 ms from the start
  };
  constexpr sim::Nanos kAfterTick = kMillisecond / 10;
  const Case cases[] = {
      {"no pulse yet",
       1000.0,
       1.0005,
       std::nullopt,
       std::nullopt,
       100 * kMillisecond + kAfterTick,
       {0.0f, 0.0f}},
      {"no pulse since the start, counter left part-way by an earlier session",
       1000.0,
       0.0005,
       200,
       300 * kMillisecond,
       300 * kMillisecond + kAfterTick,
       {0.0f, 0.0f}},
      {"first pulse counted",
       1000.0,
       0.0105,
       std::nullopt,
       std::nullopt,
       10 * kMillisecond + kAfterTick,
       {1000.0f, 1000.0f, 1000.0f}},
      {"first pulse counted after an earlier session",
       1000.0,
       0.0005,
       std::nullopt,
       300 * kMillisecond,
       300 * kMillisecond + kAfterTick,
       {1000.0f, 1000.0f}},
      {"50000 pulses a read: the counter wraps between reads",
       200000.0,
       0.0000045,
       std::nullopt,
       std::nullopt,
       10 * kMillisecond + kAfterTick,
       {200000.0f, 200000.0f, 200000.0f, 200000.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CounterFixture f;
    sim::Scenario scenario;
    scenario.AddCard(kDevice, GetParam().board_id).Counter(0, c.hz, c.first_edge_s, c.pulses);
    f.Install(scenario);
    const DeviceHandle h = f.Open(kDevice);
    if (c.earlier) {
      f.RunTo(kMillisecond);
      ASSERT_EQ(f.EventStart(h, 0), 0u);
      f.RunTo(*c.earlier);
    }
    f.RunTo(c.start);
    ASSERT_EQ(f.FreqStart(h, 0), 0u);
    for (std::size_t read = 0; read < c.expected.size(); ++read) {
      SCOPED_TRACE(read);
      f.RunTo(c.start + (read + 1) * 250 * kMillisecond);
      float hz = -1.0f;
      ASSERT_EQ(f.FreqRead(h, 0, &hz), 0u);
      EXPECT_EQ(hz, c.expected[read]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, FrequencyTest, ::testing::Values(kTrb630Card, kTrb623Card),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
