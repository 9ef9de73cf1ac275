// Frequency measurement end to end: a pulse train of known frequency on the
// simulated counter input, measured through DriverProc codes 32 and 33 over
// the system's millisecond tick, which follows virtual time.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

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
  if (c.board_id == qel::kTrb623) expected.insert(expected.begin(), W(10, 0x00));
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

INSTANTIATE_TEST_SUITE_P(Cards, FrequencyTest, ::testing::Values(kTrb630Card, kTrb623Card),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
