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

}  // namespace
}  // namespace sim
