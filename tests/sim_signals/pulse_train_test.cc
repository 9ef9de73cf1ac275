/*
 * Checks the arithmetic that places the rising edges of a pulse train in time and counts them over
 * intervals. Counting, finding the next edge and asking for an edge by its index are held against
 * one another, so they must round edge times alike. The last test covers times near the largest
 * Nanos value and the multiply-and-divide helpers, whose products can exceed 64 bits.
 */
#include "sim/signals/pulse_train.h"

#include <gtest/gtest.h>

#include <limits>

namespace sim {
namespace {

// An empty count means a train without end. The interval leaves out its start and includes its
// end, so adjoining intervals count an edge on their common boundary once.
struct EdgeCase {
  const char* what;
  double frequency_hz;
  Nanos start;
  std::optional<std::uint64_t> count;
  Nanos from;
  Nanos to;
  std::uint64_t edges;  // in (from, to]
};

TEST(PulseTrainTest, CountsRisingEdgesOverIntervals) {
  // Edge times are rounded up to whole nanoseconds: at 3 Hz, edge 1 falls at 333333333.3 and so
  // counts from 333333334. The finite train from 0 yields 4 of its 5 edges because the one at 0
  // lies on the open end; starting at 1 ns brings it back in.
  const EdgeCase cases[] = {
      // 2 kHz: edges at 0, 0.5 ms, 1 ms, ...
      {"edge at the start is outside (0, ..]", 2000, 0, {}, 0, kMillisecond, 2},
      {"interval closed at its end", 2000, 0, {}, 1, 500 * kMicrosecond, 1},
      {"just before an edge", 2000, 0, {}, 1, 500 * kMicrosecond - 1, 0},
      {"one second", 2000, 0, {}, 0, kSecond, 2000},
      {"empty interval", 2000, 0, {}, kSecond, kSecond, 0},
      {"reversed interval", 2000, 0, {}, kSecond, 0, 0},
      // Starting at 10 ms: the first edge is at the start time.
      {"before the start", 2000, 10 * kMillisecond, {}, 0, 10 * kMillisecond - 1, 0},
      {"the start edge", 2000, 10 * kMillisecond, {}, 0, 10 * kMillisecond, 1},
      // A finite train of 5 edges (0, 0.5, 1, 1.5, 2 ms).
      {"finite: all", 2000, 0, 5, 0, kSecond, 4},
      {"finite: all from before the first", 2000, 1, 5, 0, kSecond, 5},
      {"finite: straddling the last", 2000, 0, 5, 1500 * kMicrosecond, 3 * kMillisecond, 1},
      {"finite: after the last", 2000, 0, 5, 2 * kMillisecond, kSecond, 0},
      {"finite: none at all", 2000, 0, 0, 0, kSecond, 0},
      // 3 Hz: edges at 0, 333333334, 666666667, 1000000000 ns.
      {"3 Hz over a second", 3, 0, {}, 0, kSecond, 3},
      {"3 Hz just before edge 1", 3, 0, {}, 0, 333333333, 0},
      {"3 Hz at edge 1", 3, 0, {}, 0, 333333334, 1},
      {"zero frequency", 0, 0, {}, 0, kSecond, 0},
      {"negative frequency", -5, 0, {}, 0, kSecond, 0},
      {"10 MHz for an hour", 1e7, 0, {}, 0, 3600 * kSecond, 36'000'000'000ull},
  };
  for (const EdgeCase& c : cases) {
    PulseTrain train(c.frequency_hz, c.start, c.count);
    EXPECT_EQ(train.RisingEdges(c.from, c.to), c.edges) << c.what;
  }
}

TEST(PulseTrainTest, NextRisingEdgeAgreesWithTheCounts) {
  // An awkward frequency (7 kHz: 142857.14 ns period) starting at 1 us, 50 edges.
  PulseTrain train(7000.0, kMicrosecond, 50);
  Nanos t = 0;
  std::uint64_t seen = 0;
  // The loop advances only because the next edge is strictly later than t, and it ends when the
  // finite train has no edge left.
  while (std::optional<Nanos> next = train.NextRisingEdge(t)) {
    ASSERT_GT(*next, t);
    EXPECT_EQ(train.RisingEdges(t, *next), 1u) << "edge " << seen;
    EXPECT_EQ(train.RisingEdges(t, *next - 1), 0u) << "edge " << seen;
    t = *next;
    ++seen;
  }
  EXPECT_EQ(seen, 50u);
  // Asking from 0 again gives the first edge, so the earlier queries have left no position behind
  // in the train.
  EXPECT_EQ(train.NextRisingEdge(0), kMicrosecond);
  EXPECT_EQ(train.RisingEdges(0, t), 50u);
  // Edge indices start at 0, so 49 is the last of the 50.
  EXPECT_EQ(train.EdgeTime(49), t);
  EXPECT_EQ(train.EdgeTime(50), std::nullopt);
}

TEST(PulseTrainTest, CountsAddUpOverSplitIntervals) {
  PulseTrain train(1234.567, 333);
  const Nanos points[] = {0, 1, 810'000, 1'620'001, 7 * kMillisecond, kSecond, 9 * kSecond + 7};
  // Writing the bound as i + 2 keeps the unsigned index from wrapping and leaves room for the
  // third point.
  for (std::size_t i = 0; i + 2 < std::size(points); ++i) {
    EXPECT_EQ(train.RisingEdges(points[i], points[i + 1]) +
                  train.RisingEdges(points[i + 1], points[i + 2]),
              train.RisingEdges(points[i], points[i + 2]));
  }
  // The unit is a thousandth of a hertz: 1234.567 Hz gives 1234567.
  EXPECT_EQ(train.frequency_mhz(), 1234567u);
}

TEST(PulseTrainTest, SurvivesTheEndOfTime) {
  constexpr Nanos kEnd = std::numeric_limits<Nanos>::max();
  PulseTrain train(1e6, kEnd - 1500);
  // The period is 1000 ns, so edges fall at kEnd - 1500 and kEnd - 500; a third would be at kEnd +
  // 500, which Nanos cannot hold.
  EXPECT_EQ(train.RisingEdges(0, kEnd), 2u);
  EXPECT_EQ(train.NextRisingEdge(kEnd - 1000), kEnd - 500);
  EXPECT_EQ(train.NextRisingEdge(kEnd - 500), std::nullopt) << "the next edge is past the end";
  EXPECT_EQ(MulDivFloor(kEnd, kEnd, 1), kEnd) << "saturates";
  // The product overflows 64 bits but the quotient fits, so the result must be exact and not
  // merely saturated.
  EXPECT_EQ(MulDivFloor(kEnd, 1000, 1000), kEnd);
  EXPECT_EQ(MulDivCeil(10, 1, 3), 4u);
  EXPECT_EQ(MulDivFloor(10, 1, 3), 3u);
  // The intermediate product is 2^80, and dividing it by 2^30 leaves 2^50.
  EXPECT_EQ(MulDivFloor(1ull << 40, 1ull << 40, 1ull << 30), 1ull << 50);
}

}  // namespace
}  // namespace sim
