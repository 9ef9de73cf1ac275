// Pulse output end to end: CounterPulseStart (DriverProc code 34) makes the
// simulated counter's out pin a square wave of the requested period on each
// card's pulse clock, and CounterReset (code 35) stops it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "counter/counter_fixture.h"

namespace trbtest {
namespace {

using sim::kMicrosecond;
using sim::kMillisecond;

constexpr std::uint32_t kDevice = 0;

struct PulseCase {
  CounterCard card;
  std::uint16_t counter;
  float period_s;
  std::uint16_t count;  // written to the counter
  sim::Nanos step;      // sampling step of the out pin
};
void PrintTo(const PulseCase& c, std::ostream* os) {
  *os << c.card.name << " counter " << c.counter << " " << c.period_s << " s";
}

class PulseOutputTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(PulseOutputTest, OutPinTogglesWithTheRequestedPeriodUntilReset) {
  const PulseCase& c = GetParam();
  CounterFixture f;
  sim::Scenario scenario;
  scenario.AddCard(kDevice, c.card.board_id);
  f.Install(scenario);
  const DeviceHandle h = f.Open(kDevice);

  f.StartTrace();
  ASSERT_EQ(f.PulseStart(h, c.counter, c.period_s), 0u);
  const std::uint16_t data = c.card.data_offset + c.counter;
  const std::uint8_t mode3 = static_cast<std::uint8_t>((c.counter << 6) | 0x36);
  std::vector<Access> expected{W(c.card.control_offset, mode3), W(data, c.count & 0xFF),
                               W(data, c.count >> 8)};
  // The TRB-623 switches its counter 0 to the on-board 100 kHz first.
  if (c.card.board_id == kBoardTrb623) expected.insert(expected.begin(), W(10, 0x02));
  EXPECT_EQ(f.Trace(), expected);

  const auto period = static_cast<sim::Nanos>(std::llround(static_cast<double>(c.period_s) * 1e9));
  const std::vector<sim::Nanos> rises = f.OutRises(kDevice, c.counter, 5 * period, c.step);
  ASSERT_GE(rises.size(), 4u);
  for (std::size_t i = 1; i < rises.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(rises[i] - rises[i - 1]), static_cast<double>(period),
                static_cast<double>(c.step))
        << "between rises " << i - 1 << " and " << i;
  }
  // A square wave: high for half the period.
  sim::Nanos rise = rises.back();
  while (rise + period / 4 <= f.Now()) rise += period;
  f.RunTo(rise + period / 4);
  EXPECT_TRUE(f.CounterOut(kDevice, c.counter));
  f.RunTo(rise + period * 3 / 4);
  EXPECT_FALSE(f.CounterOut(kDevice, c.counter));

  f.StartTrace();
  ASSERT_EQ(f.Reset(h, c.counter), 0u);
  const std::uint8_t idle = c.card.board_id == kBoardTrb630
                                ? static_cast<std::uint8_t>((c.counter << 6) | 0x3A)
                                : static_cast<std::uint8_t>((c.counter << 6) | 0x39);
  EXPECT_EQ(f.Trace(),
            (std::vector<Access>{W(c.card.control_offset, idle), W(data, 0x00), W(data, 0x00)}));
  EXPECT_TRUE(f.OutRises(kDevice, c.counter, 4 * period, c.step).empty())
      << "the square wave goes on after the reset";
  EXPECT_TRUE(f.CounterOut(kDevice, c.counter)) << "a stopped counter holds its out pin high";
}

INSTANTIATE_TEST_SUITE_P(Periods, PulseOutputTest,
                         ::testing::Values(
                             // 10 MHz: 0.001 s is 10000 ticks, 100 us is 1000, 0.1 us is 1.
                             PulseCase{kTrb630Card, 0, 0.001f, 10000, 10 * kMicrosecond},
                             PulseCase{kTrb630Card, 2, 0.0001f, 1000, 1 * kMicrosecond},
                             PulseCase{kTrb630Card, 1, 0.0065535f * 0.999f, 65469,
                                       50 * kMicrosecond},
                             // 100 kHz: 0.5 s is 50000 ticks, 10 ms is 1000.
                             PulseCase{kTrb623Card, 0, 0.5f, 50000, 1 * kMillisecond},
                             PulseCase{kTrb623Card, 0, 0.01f, 1000, 100 * kMicrosecond}),
                         [](const auto& info) {
                           return std::string(info.param.card.name) + "_" +
                                  std::to_string(info.index);
                         });

// Periods the counter cannot hold are refused before anything is written.
TEST(PulseOutput, PeriodsBeyondTheCounterAreRefusedWithoutAWrite) {
  struct Case {
    const CounterCard* card;
    float period_s;
  };
  const Case cases[] = {
      {&kTrb630Card, 0.01f},  // 100000 ticks of 10 MHz
      {&kTrb630Card, 0.0066f},
      {&kTrb623Card, 1.0f},  // 100000 ticks of 100 kHz
      {&kTrb623Card, 0.66f},
      // No period at all: negative or not a number; or one shorter than a
      // count of 2 (a count of 0 would be the chip's longest period).
      {&kTrb630Card, -0.001f},
      {&kTrb630Card, 0.0f},
      {&kTrb630Card, 1.4e-7f},
      {&kTrb623Card, 1e-30f},
      {&kTrb623Card, std::numeric_limits<float>::quiet_NaN()},
      {&kTrb630Card, std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.card->name) + " " + std::to_string(c.period_s));
    CounterFixture f;
    sim::Scenario scenario;
    scenario.AddCard(2, c.card->board_id);
    f.Install(scenario);
    const DeviceHandle h = f.Open(2);
    f.StartTrace();
    EXPECT_EQ(f.PulseStart(h, 0, c.period_s), DevicePart(2) + ErrInvalidRange);
    EXPECT_TRUE(f.Trace().empty());
  }
}

// Rounding of the count: to the nearest tick, a half going up.
TEST(PulseOutput, CountIsTheNearestWholeTick) {
  struct Case {
    const CounterCard* card;
    float period_s;
    std::uint16_t count;
  };
  const Case cases[] = {
      {&kTrb630Card, 1.04e-6f, 10},
      {&kTrb630Card, 1.06e-6f, 11},
      {&kTrb623Card, 1.04e-4f, 10},
      {&kTrb623Card, 1.06e-4f, 11},
      // The shortest: 1.6 ticks round to the smallest count, 2.
      {&kTrb630Card, 1.6e-7f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.card->name) + " " + std::to_string(c.period_s));
    CounterFixture f;
    sim::Scenario scenario;
    scenario.AddCard(kDevice, c.card->board_id);
    f.Install(scenario);
    const DeviceHandle h = f.Open(kDevice);
    f.StartTrace();
    ASSERT_EQ(f.PulseStart(h, 0, c.period_s), 0u);
    const std::vector<Access> trace = f.Trace();
    ASSERT_GE(trace.size(), 2u);
    const std::uint16_t written =
        static_cast<std::uint16_t>(trace[trace.size() - 2].value | (trace.back().value << 8));
    EXPECT_EQ(written, c.count);
  }
}

}  // namespace
}  // namespace trbtest

namespace trbtest {
namespace {

// Resetting counter 1 of a TRB-623 addresses counter 1: counter 0 goes on
// counting its input undisturbed.
TEST(CounterReset, Trb623ResetOfCounter1LeavesCounter0Counting) {
  CounterFixture f;
  sim::Scenario scenario;
  scenario.AddCard(kDevice, kBoardTrb623).Counter(0, 1000.0, 0.01, 300);
  f.Install(scenario);
  const DeviceHandle h = f.Open(kDevice);
  ASSERT_EQ(f.EventStart(h, 0), 0u);
  f.RunTo(150 * kMillisecond);

  f.StartTrace();
  ASSERT_EQ(f.Reset(h, 1), 0u);
  EXPECT_EQ(f.Trace(), (std::vector<Access>{W(15, 0x79), W(13, 0x00), W(13, 0x00)}));

  f.RunTo(500 * kMillisecond);
  std::uint16_t overflow = 0;
  std::uint32_t count = 0;
  ASSERT_EQ(f.EventRead(h, 0, &overflow, &count), 0u);
  EXPECT_EQ(count, 300u);
}

}  // namespace
}  // namespace trbtest
