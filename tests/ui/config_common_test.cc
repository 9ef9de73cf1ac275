// What every configuration dialog relies on: base-address parsing, tooltips
// and the assertion report.
#include "ConfigDlg/config_common.h"

#include <windows.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/debug_output.h"
#include "platform/scripted_dialog_host.h"

namespace {

using ::testing::MatchesRegex;

// Once the two prefix characters are skipped, a character that is not a hex digit spoils the whole
// text: "0x3g0" gives 0xFFFFFFFF, not 3. "0xFFFFFFFF" parses to that same number, so the result
// alone cannot tell a bad text from the largest value.
TEST(ParseHexTextTest, ValuesOfListTexts) {
  struct {
    const char* text;
    std::uint32_t value;
  } const cases[] = {
      {"0x3f8", 0x3F8},
      {"0x300", 0x300},
      {"0x0", 0},
      {"0x", 0},
      {"", 0},
      {"0", 0},
      {"0x3g0", 0xFFFFFFFFu},
      {"0X3F8", 0x3F8},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0x10", 0x10},
      {"0x 1", 0xFFFFFFFFu},
      // The prefix is skipped without being checked.
      {"zz1f", 0x1F},
  };
  for (const auto& c : cases) EXPECT_EQ(qel::ParseHexText(c.text), c.value) << c.text;
  EXPECT_EQ(qel::ParseHexText(nullptr), 0u);
}

class AssertionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDialogHost(&host_);
    // Drops output left from before the test; MatchesRegex must match the entire text, so a
    // leftover line would fail it.
    platform::TakeDebugOutput();
  }
  void TearDown() override { platform::SetDialogHost(nullptr); }
  platform::ScriptedDialogHost host_;
};

TEST_F(AssertionReportTest, NullToolWindowIsReportedAndIgnoreContinues) {
  // The answer is queued first because the message box opens inside AddToolTip.
  host_.AnswerNextMessageBox(IDIGNORE);
  qel::AddToolTip(nullptr, "text");
  ASSERT_EQ(host_.message_boxes().size(), 1u);
  const auto& box = host_.message_boxes()[0];
  EXPECT_EQ(box.caption, "Assertion Failed!");
  EXPECT_EQ(box.type, MB_ABORTRETRYIGNORE | MB_TASKMODAL);
  EXPECT_THAT(box.text, MatchesRegex("Assertion failed in Driver\nin ConfigDlg on line [0-9]+:\n\n"
                                     "i_hwnd\n\n\\(Press Retry to break into the debugger\\.\\)"));
  EXPECT_THAT(platform::TakeDebugOutput(),
              MatchesRegex("Assertion failed in ConfigDlg on line [0-9]+: i_hwnd\\.\n"));
}

TEST_F(AssertionReportTest, NullTextIsReportedAndRetryContinues) {
  // Both arguments are null, so two boxes open and each needs its own answer. Box 1 naming
  // i_pDispText shows that the call went on after the first Retry.
  host_.AnswerNextMessageBox(IDRETRY);
  host_.AnswerNextMessageBox(IDRETRY);
  qel::AddToolTip(nullptr, nullptr);
  ASSERT_EQ(host_.message_boxes().size(), 2u);
  EXPECT_THAT(host_.message_boxes()[1].text, ::testing::HasSubstr("\n\ni_pDispText\n\n"));
}

TEST_F(AssertionReportTest, AbortEndsTheProcess) {
  // The statement runs in a child process. If AddToolTip returned, _Exit(0) would end the child
  // with code 0 instead of the expected 3.
  EXPECT_EXIT(
      {
        host_.AnswerNextMessageBox(IDABORT);
        qel::AddToolTip(nullptr, "text");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
