#include <gtest/gtest.h>

#include "sim/signals/digital_pattern.h"

namespace sim {
namespace {

TEST(DigitalPatternTest, ConstantLevel) {
  DigitalPattern pattern(0xA5);
  EXPECT_EQ(pattern.Level(0), 0xA5);
  EXPECT_EQ(pattern.Level(1000 * kSecond), 0xA5);
}

TEST(DigitalPatternTest, ChangesAtTheirTimesInAnyDeclaredOrder) {
  DigitalPattern pattern(0x00, {{3 * kMillisecond, 0x33}, {1 * kMillisecond, 0x11}});
  struct Case {
    Nanos t;
    std::uint8_t level;
  } const cases[] = {
      {0, 0x00},
      {kMillisecond - 1, 0x00},
      {kMillisecond, 0x11},
      {3 * kMillisecond - 1, 0x11},
      {3 * kMillisecond, 0x33},
      {kSecond, 0x33},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern.Level(c.t), c.level) << "t=" << c.t;
}

TEST(DigitalPatternTest, RepeatsWithItsPeriod) {
  // 0x0F for 2 ms, then 0xF0 for 2 ms, again and again.
  DigitalPattern pattern(0x0F, {{2 * kMillisecond, 0xF0}}, 4 * kMillisecond);
  EXPECT_EQ(pattern.Level(kMillisecond), 0x0F);
  EXPECT_EQ(pattern.Level(2 * kMillisecond), 0xF0);
  EXPECT_EQ(pattern.Level(4 * kMillisecond), 0x0F);
  EXPECT_EQ(pattern.Level(4002 * kMillisecond), 0xF0);
}

TEST(DigitalPatternTest, TellsWhenItsLevelNextChanges) {
  DigitalPattern constant(0x42);
  EXPECT_EQ(constant.NextChange(0), std::nullopt);

  // A change to the same value is not a change of level.
  DigitalPattern once(0x00, {{kMillisecond, 0x00}, {2 * kMillisecond, 0x01}});
  EXPECT_EQ(once.NextChange(0), 2 * kMillisecond);
  EXPECT_EQ(once.NextChange(2 * kMillisecond - 1), 2 * kMillisecond);
  EXPECT_EQ(once.NextChange(2 * kMillisecond), std::nullopt);

  // Repeating: 0x0F, then 0xF0 from 2 ms, back to 0x0F at each 4 ms.
  DigitalPattern square(0x0F, {{2 * kMillisecond, 0xF0}}, 4 * kMillisecond);
  EXPECT_EQ(square.NextChange(0), 2 * kMillisecond);
  EXPECT_EQ(square.NextChange(2 * kMillisecond), 4 * kMillisecond);
  EXPECT_EQ(square.NextChange(4 * kMillisecond - 1), 4 * kMillisecond);
  EXPECT_EQ(square.NextChange(1001 * kMillisecond), 1002 * kMillisecond);

  // A repeating pattern that never changes its level has no next change.
  DigitalPattern flat(0x33, {{kMillisecond, 0x33}}, 4 * kMillisecond);
  EXPECT_EQ(flat.NextChange(0), std::nullopt);
}

}  // namespace
}  // namespace sim
