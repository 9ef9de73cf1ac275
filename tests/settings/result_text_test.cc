// QelResultText: a result in words, with the cause of the last refusal.

#include <gtest/gtest.h>

#include <string>

#include "qeltrbs.h"
#include "support/temp_hive.h"

namespace {

std::string Text(std::uint32_t result) {
  char text[512];
  QelResultText(result, text, sizeof(text));
  return text;
}

TEST(ResultText, CodesDevicesAndKernelStatuses) {
  struct Case {
    std::uint32_t result;
    const char* text;
  };
  const Case cases[] = {
      {0, "success"},
      {3, "invalid handle (3)"},
      {27, "unknown function code (27)"},
      {4096 + 7, "device 0: invalid channel (7)"},
      {3 * 4096 + 22, "device 2: sampling rate too high (22)"},
      {4096 + 205,
       "device 0: kernel driver: the configured interrupt (2-7) or DMA channel (1 or 3) cannot be "
       "used (205)"},
      {2 * 4096 + 212,
       "device 1: kernel driver: the card wrote the next pass over that half before it was "
       "copied (counted lost) (212)"},
      {4096 + 99, "device 0: error (99)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.result), c.text) << c.result;
}

TEST(ResultText, TruncatesLikeSnprintf) {
  const std::string whole = Text(4096 + 7);
  char small[8] = "xxxxxxx";
  EXPECT_EQ(QelResultText(4096 + 7, small, sizeof(small)), whole.size());
  EXPECT_STREQ(small, whole.substr(0, 7).c_str());
  EXPECT_EQ(QelResultText(4096 + 7, nullptr, 0), whole.size());
}

// The cause belongs to the last failure only: a later failure with the same
// result but no words does not inherit it.
TEST(ResultText, CauseBelongsToTheLastFailureOnly) {
  trbtest::TempHive hive;
  QelDeviceSettings s{};
  ASSERT_EQ(QelDefaultSettings(kBoardTrb621, &s), 0u);
  s.dma = 2;
  const std::uint32_t refused = QelCheckSettings(0, &s);
  ASSERT_EQ(refused, 4096u + ErrInvalidParameter);
  EXPECT_NE(Text(refused).find("DMA channel 2"), std::string::npos);
  // The same result from a null record: no cause of its own.
  ASSERT_EQ(QelCheckSettings(0, nullptr), refused);
  EXPECT_EQ(Text(refused), "device 0: invalid parameter (10)");
}

}  // namespace
