// Event counting end to end: pulse trains on a counter input of the simulated
// card, counted through DriverProc codes 30 and 31, exactly, across 16-bit
// wraps, on both counter cards.

#include <gtest/gtest.h>

#include <optional>

#include "counter/counter_fixture.h"

namespace trbtest {
namespace {

using sim::kMillisecond;
using sim::kSecond;

constexpr std::uint32_t kDevice = 0;

class EventCountingTest : public ::testing::TestWithParam<CounterCard> {
 protected:
  // The card of the parameter as device 0, with a pulse train on counter 0.
  DeviceHandle OpenWithTrain(CounterFixture& f, double hz, double start_s,
                             std::optional<std::uint64_t> pulses) {
    sim::Scenario scenario;
    scenario.AddCard(kDevice, GetParam().board_id).Counter(0, hz, start_s, pulses);
    f.Install(scenario);
    return f.Open(kDevice);
  }
  // The total a read reports: wraps and current period on the TRB-630, the
  // whole count on the TRB-623.
  std::uint64_t Total(std::uint16_t overflow, std::uint32_t count) const {
    if (GetParam().board_id == kBoardTrb623) return count;
    return std::uint64_t{overflow} * 65536 + count;
  }
};

TEST_P(EventCountingTest, StartProgramsTheCounterAndReadLatchesIt) {
  const CounterCard& c = GetParam();
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 1000.0, 0.5, 1);
  f.StartTrace();
  ASSERT_EQ(f.EventStart(h, 1), 0u);
  const std::uint16_t data = c.data_offset + 1;
  if (c.board_id == kBoardTrb630) {
    EXPECT_EQ(f.Trace(), (std::vector<Access>{W(3, 0x70), W(1, 0xFF), W(1, 0xFF)}));
  } else {
    // The TRB-623 selects the external inputs and keeps the latched start
    // value as its first reference.
    EXPECT_EQ(f.Trace(), (std::vector<Access>{W(10, 0x00), W(15, 0x70), W(data, 0xFF),
                                              W(data, 0xFF), W(15, 0x40), R(data), R(data)}));
  }
  f.StartTrace();
  std::uint16_t overflow = 0;
  std::uint32_t count = 0;
  ASSERT_EQ(f.EventRead(h, 1, &overflow, &count), 0u);
  EXPECT_EQ(f.Trace(), (std::vector<Access>{W(c.control_offset, 0x40), R(data), R(data)}));
}

// Reads at chosen pulse counts of a 1 kHz train: 16 pulses (the counter at
// 0xFFF0), 65520 (0x0010) and 65544 (0xFFF8, one wrap later).
TEST_P(EventCountingTest, ReadsFollowThePulsesThroughAWrap) {
  CounterFixture f;
  const DeviceHandle h = OpenWithTrain(f, 1000.0, 1.0, 70000);
  ASSERT_EQ(f.EventStart(h, 0), 0u);
  struct Step {
    std::uint64_t pulses;
    std::uint16_t overflow_630;
    std::uint32_t count_630;
  };
  for (const Step& step : {Step{16, 0, 16}, Step{65520, 0, 65520}, Step{65544, 1, 8}}) {
    SCOPED_TRACE(step.pulses);
    // Edge k rises at 1 s + k ms; read half-way to the next edge.
    f.RunTo(kSecond + (step.pulses - 1) * kMillisecond + kMillisecond / 2);
    std::uint16_t overflow = 0xBEEF;
    std::uint32_t count = 0;
    ASSERT_EQ(f.EventRead(h, 0, &overflow, &count), 0u);
    if (GetParam().board_id == kBoardTrb630) {
      EXPECT_EQ(overflow, step.overflow_630);
      EXPECT_EQ(count, step.count_630);
    } else {
      EXPECT_EQ(overflow, 0);  // turns to 1 only beyond 63335 wraps
      EXPECT_EQ(count, step.pulses);
    }
  }
}

// A finite train counted to its end by reads every `interval`, each well
// within one 16-bit period of the input.
TEST_P(EventCountingTest, CountsWholeTrainsExactly) {
  struct Case {
    const char* what;
    double hz;
    std::uint64_t pulses;
    sim::Nanos interval;
  };
  const Case cases[] = {
      {"no wrap", 10000.0, 12345, 500 * kMillisecond},
      {"one wrap", 100000.0, 70000, 300 * kMillisecond},
      {"several wraps", 100000.0, 3 * std::uint64_t{65536} + 1000, 300 * kMillisecond},
      {"ending on a multiple of 65536", 100000.0, 2 * std::uint64_t{65536}, 300 * kMillisecond},
      {"ending one before a wrap", 100000.0, 65535, 300 * kMillisecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CounterFixture f;
    const DeviceHandle h = OpenWithTrain(f, c.hz, 0.01, c.pulses);
    ASSERT_EQ(f.EventStart(h, 0), 0u);
    const sim::Nanos end = 10 * kMillisecond + static_cast<sim::Nanos>(c.pulses / c.hz * 1e9);
    std::uint64_t last_total = 0;
    std::uint16_t overflow = 0;
    std::uint32_t count = 0;
    while (f.Now() < end + 100 * kMillisecond) {
      f.RunFor(c.interval);
      ASSERT_EQ(f.EventRead(h, 0, &overflow, &count), 0u);
      const std::uint64_t total = Total(overflow, count);
      EXPECT_GE(total, last_total) << "at " << f.Now();
      last_total = total;
    }
    EXPECT_EQ(last_total, c.pulses);
  }
}

// N input edges after a start read N, from the read before the first edge
// (0) on, whatever the counter held when the start reprogrammed it: a fresh
// chip, or one an earlier counting session left part-way through its
// period. Reads at 0, 1, 2, ... edges of a 10 kHz train, each within 65536
// edges of the one before.
TEST_P(EventCountingTest, NEdgesAfterAStartReadN) {
  struct Case {
    const char* what;
    std::uint64_t earlier;  // edges an earlier session counted (0: none, a fresh chip)
  };
  const Case cases[] = {
      {"fresh counter", 0},
      {"restarted after 1 edge", 1},
      {"restarted after 1000 edges", 1000},
      {"restarted after 65000 edges", 65000},
      {"restarted after 70000 edges (one wrap)", 70000},
  };
  const std::uint64_t reads[] = {0,    1,     2,     3,     500,   999,   1000,  1001,
                                 5000, 40000, 64999, 65000, 65535, 65536, 65537, 100000};
  constexpr sim::Nanos kPeriod = 100 * sim::kMicrosecond;
  constexpr sim::Nanos kFirstEdge = 10 * kMillisecond;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CounterFixture f;
    const DeviceHandle h = OpenWithTrain(f, 10000.0, 0.01, std::nullopt);
    std::uint16_t overflow = 0;
    std::uint32_t count = 0;
    // The earlier session: started before the train, read once after its
    // edges (so the counter really went through them), left running.
    f.RunTo(5 * kMillisecond);
    ASSERT_EQ(f.EventStart(h, 0), 0u);
    if (c.earlier > 0) {
      f.RunTo(kFirstEdge + (c.earlier - 1) * kPeriod + kPeriod / 2);
      ASSERT_EQ(f.EventRead(h, 0, &overflow, &count), 0u);
      // One read for the whole session: a wrap in it goes unseen.
      ASSERT_EQ(Total(overflow, count), c.earlier % 65536);
      ASSERT_EQ(f.EventStart(h, 0), 0u);  // the restart, half-way between two edges
    }
    // Edge i (1, 2, ...) after the restart.
    const sim::Nanos first = kFirstEdge + c.earlier * kPeriod;
    for (std::uint64_t n : reads) {
      SCOPED_TRACE(n);
      if (n > 0) f.RunTo(first + (n - 1) * kPeriod + kPeriod / 2);
      overflow = 0xBEEF;
      ASSERT_EQ(f.EventRead(h, 0, &overflow, &count), 0u);
      EXPECT_EQ(Total(overflow, count), n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, EventCountingTest, ::testing::Values(kTrb630Card, kTrb623Card),
                         [](const auto& info) { return std::string(info.param.name); });

// The TRB-623 compares its reads with the value latched at the start until it
// sees the counter reloaded: no edge yet reads 0 and leaves the overflow
// result alone.
TEST(Trb623FirstRead, NoEdgeYetReadsZeroAndLeavesTheOverflowResultAlone) {
  CounterFixture f;
  sim::Scenario scenario;
  scenario.AddCard(kDevice, kBoardTrb623).Counter(0, 1000.0, 0.05, 100);
  f.Install(scenario);
  const DeviceHandle h = f.Open(kDevice);
  ASSERT_EQ(CounterFixture::EventStart(h, 0), 0u);
  const qel::DeviceRecord& r = *qel::RecordFromHandle(h);
  EXPECT_EQ(r.first_read[0], 1);

  std::uint16_t overflow = 0xBEEF;
  std::uint32_t count = 77;
  ASSERT_EQ(CounterFixture::EventRead(h, 0, &overflow, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(overflow, 0xBEEF);
  EXPECT_EQ(r.first_read[0], 1);

  f.RunTo(200 * kMillisecond);  // the 100 pulses have come
  ASSERT_EQ(CounterFixture::EventRead(h, 0, &overflow, &count), 0u);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(overflow, 0);
  EXPECT_EQ(r.first_read[0], 0);
}

}  // namespace
}  // namespace trbtest
