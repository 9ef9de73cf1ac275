// The expansion-board dialog (107), opened from the analog input card
// dialogs' Options button: pending entry, Add/Change, Delete, the KSB-560
// takeover, the CJC list, and the two variants' records.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ConfigDlg/config_dialogs.h"
#include "core/library_instance.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "resources/dialog_templates.h"
#include "ui/config_fixture.h"

namespace trbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Control ids within dialog 107. The tests act through them, so they must match the dialog's
// template.
constexpr int kChannel = 1035;
constexpr int kBoardType = 1034;
constexpr int kGain = 1043;
constexpr int kCjc = 1042;
constexpr int kBoardCount = 1052;
constexpr int kLines = 1047;
constexpr int kAdd = 1044;
constexpr int kDelete = 1045;
// The stored CJCChannel when cold-junction compensation is disabled. The list's "X (Disabled)"
// entry carries the same bits as item data -1.
constexpr std::uint32_t kNoCjc = 0xFFFFFFFFu;

// Compared character for character with the box shown, so the three spaces after "7." count. The
// literal is split in the middle of "0 - 7" and joined again by the compiler.
const char kTakeoverText[] =
    "When connecting to the KSB-560, no other expansion boards may be connected to channels 0 - "
    "7.   Pressing OK will overwrite these channels.";
const char kDeleteAllText[] =
    "By pressing OK, expansion board connections on channels 0-7 will be deleted all at once.";

// Both ends are included: Numbers(0, 15) gives 16 texts, as a 16-channel list shows them.
std::vector<std::string> Numbers(int first, int last) {
  std::vector<std::string> texts;
  for (int i = first; i <= last; ++i) texts.push_back(std::to_string(i));
  return texts;
}

// The lines of channels without a board: the number alone, padded to two places, with no tab after
// it. Channel 3 gives " 3" and channel 10 gives "10".
std::vector<std::string> EmptyLines(int count) {
  std::vector<std::string> lines;
  char text[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof(text), "%2d", i);
    lines.push_back(text);
  }
  return lines;
}

// Builds a record with the fields the tests vary and 0 for the others. The order of the parameters
// is not that of the structure: Board(257, 200) becomes type 257, 8 channels, gain 200 and count
// 1.
qel::DaughterEntry Board(std::uint32_t type, float gain, std::uint16_t count = 1,
                         std::uint16_t channels = 8) {
  return qel::DaughterEntry{type, channels, 0, gain, count, 0};
}

// A test first stores a record with StoreBoards if it needs one, then calls Run with a script for
// the expansion dialog, and last reads what was written. The results come from the card dialog,
// which Run closes with OK by default, so what a Cancel in the expansion dialog left behind can be
// seen in the stored values.
class ExpansionDialogTest : public ConfigDialogTest {
 protected:
  // Opens the expansion dialog from the card dialog of `board` on device 0,
  // runs `script` in it, then presses `parent_button` in the card dialog.
  void Run(std::int32_t board, std::function<void(platform::ScriptedDialog&)> script,
           int parent_button = IDOK) {
    // Board 177 opens card dialog 111, where button 1076 leads to the expansion dialog. The other
    // boards used here open 102, where it is button 3.
    const bool trb623 = board == 177;
    // Both scripts are queued before DeviceConfig starts. The first click opens dialog 107 and
    // returns only when that has ended, after which the parent button is pressed. The captures by
    // reference hold because both scripts run inside DeviceConfig, before Run returns.
    host_.Expect(trb623 ? 111 : 102, [&](platform::ScriptedDialog& d) {
      EXPECT_TRUE(d.Click(trb623 ? 1076 : 3));
      EXPECT_TRUE(d.Click(parent_button));
    });
    host_.Expect(107, [&](platform::ScriptedDialog& d) {
      EXPECT_EQ(d.Title(), "Expansion Board Settings");
      script(d);
      EXPECT_FALSE(d.IsOpen()) << "the script ends the expansion dialog";
    });
    EXPECT_EQ(DeviceConfig(0, board, nullptr), 0);
  }

  void StoreBoards(std::uint32_t board,
                   const std::vector<std::pair<int, qel::DaughterEntry>>& entries,
                   std::uint32_t cjc = kNoCjc, std::uint32_t chan_config = 0) {
    // Starts from the usual settings for the board and changes just the two fields and the listed
    // channels. Channels index the array directly, so they have to lie within it.
    qel::DeviceSettings s = AnalogInputSettings(board);
    s.CJCChannel = cjc;
    s.ChanConfig = chan_config;
    for (const auto& [channel, entry] : entries) s.daughters[channel] = entry;
    Store(0, s);
  }
};

TEST_F(ExpansionDialogTest, OpensOnAnEmptyCardWithThePendingDefaults) {
  Run(55, [](platform::ScriptedDialog& d) {
    EXPECT_THAT(d.Items(kChannel), ElementsAreArray(Numbers(0, 15)));
    EXPECT_THAT(d.Items(kBoardType),
                ElementsAre("KSB-550/551", "KSB-520", "KSB-510", "KSB-540", "KSB-560"));
    EXPECT_EQ(d.ItemData(kBoardType, 4), 259);
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-550/551");
    EXPECT_THAT(d.Items(kGain), ElementsAre("1", "2", "10", "50", "100", "200", "500", "1000"));
    EXPECT_EQ(d.SelectedText(kGain), "1");
    std::vector<std::string> cjc = {"X (Disabled)"};
    for (const auto& n : Numbers(0, 9)) cjc.push_back(n);
    EXPECT_THAT(d.Items(kCjc), ElementsAreArray(cjc));
    EXPECT_EQ(d.ItemData(kCjc, 0), -1);
    // "X (Disabled)" takes index 0, so the entry for a channel stands one place later: index 4
    // holds channel 3. With boards added, channels drop out of the list, and only the item data
    // still gives the channel.
    EXPECT_EQ(d.ItemData(kCjc, 4), 3);
    EXPECT_EQ(d.SelectedText(kCjc), "X (Disabled)");
    EXPECT_THAT(d.Items(kLines), ElementsAreArray(EmptyLines(16)));
    EXPECT_THAT(d.TabStops(kLines), ::testing::SizeIs(2));
    EXPECT_EQ(d.Selection(kChannel), 0);
    EXPECT_EQ(d.Selection(kLines), 0);
    EXPECT_FALSE(d.Enabled(kBoardCount));
    EXPECT_EQ(d.Tooltip(kCjc), "Select Cold Junction Compensation channel");
    EXPECT_EQ(d.Tooltip(kLines), "Display all the added exp board");
    EXPECT_EQ(d.Tooltip(kAdd), "");
    d.Click(IDOK);
  });
  // Pressing OK without Add stores no board, even though a type and a gain are shown as pending.
  EXPECT_EQ(Dword(0, "NumExpChan"), 0u);
}

TEST_F(ExpansionDialogTest, AddedBoardsShowTheirLinesAndAreWritten) {
  Run(55, [](platform::ScriptedDialog& d) {
    // A channel without board: only the line selection follows.
    EXPECT_TRUE(d.Select(kChannel, 3));
    EXPECT_EQ(d.Selection(kLines), 3);
    EXPECT_TRUE(d.SelectText(kBoardType, "KSB-520"));
    // The gain list depends on the type: this one has neither 2 nor 500, which the KSB-550/551
    // offers.
    EXPECT_THAT(d.Items(kGain), ElementsAre("1", "10", "50", "100", "200", "1000"));
    EXPECT_TRUE(d.SelectText(kGain, "100"));
    // The gain is taken as the list loses the focus to the button.
    EXPECT_TRUE(d.Click(kAdd));
    EXPECT_EQ(d.Items(kLines)[3], " 3\tKSB-520\t100");
    EXPECT_EQ(d.Selection(kLines), 3);
    // A channel with a board can no longer be the cold-junction channel, so Add removes it from
    // the candidates.
    EXPECT_THAT(d.Items(kCjc), ::testing::Not(::testing::Contains("3")));

    EXPECT_TRUE(d.Select(kChannel, 4));
    EXPECT_TRUE(d.SelectText(kBoardType, "KSB-510"));
    EXPECT_EQ(d.SelectedText(kGain), "0.5") << "a new type starts at its first gain";
    EXPECT_TRUE(d.Click(kAdd));
    EXPECT_EQ(d.Items(kLines)[4], " 4\tKSB-510\t0.5");
    d.Click(IDOK);
  });
  EXPECT_EQ(Dword(0, "NumExpChan"), 2u);
  // Four columns, each six wide: board type, channels, count and gain. Here that is type 257
  // (KSB-520) with 8 channels, count 1 and gain 100. The gain is written as a decimal, as the 0.5
  // below shows.
  EXPECT_EQ(Text(0, "Daughter 3"), "   257     8     1   100");
  EXPECT_EQ(Text(0, "Daughter 4"), "   260     8     1   0.5");
  // A channel without a board has no value at all, rather than one filled with zeros.
  EXPECT_FALSE(Value(0, "Daughter 0"));
  const qel::DeviceSettings s = Read(0);
  EXPECT_EQ(s.daughters[3].board_type, 257u);
  EXPECT_EQ(s.daughters[3].gain, 100.0f);
  EXPECT_EQ(s.daughters[4].gain, 0.5f);
}

TEST_F(ExpansionDialogTest, ThePendingBoardCanBeAddedToAnotherChannel) {
  Run(55, [](platform::ScriptedDialog& d) {
    d.Select(kChannel, 2);
    d.SelectText(kBoardType, "KSB-520");
    d.SelectText(kGain, "50");
    d.Click(kAdd);
    // Channel 5 has no board, so choosing it leaves the pending type and gain as they were. The
    // next Add stores the KSB-520 with gain 50 a second time without choosing either again.
    EXPECT_TRUE(d.Select(kChannel, 5));
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-520");
    d.Click(kAdd);
    EXPECT_EQ(d.Items(kLines)[5], " 5\tKSB-520\t50");
    d.Click(IDOK);
  });
  const qel::DeviceSettings s = Read(0);
  EXPECT_EQ(s.daughters[5].board_type, 257u);
  EXPECT_EQ(s.daughters[5].gain, 50.0f);
  EXPECT_EQ(s.NumExpChan, 2u);
}

TEST_F(ExpansionDialogTest, ChoosingAChannelWithABoardLoadsIt) {
  StoreBoards(55, {{4, Board(257, 200)}, {6, Board(260, 0.5f)}});
  Run(55, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.Items(kLines)[4], " 4\tKSB-520\t200");
    EXPECT_TRUE(d.Select(kLines, 4));
    EXPECT_EQ(d.Selection(kChannel), 4);
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-520");
    EXPECT_EQ(d.SelectedText(kGain), "200");
    EXPECT_TRUE(d.Select(kChannel, 6));
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-510");
    EXPECT_EQ(d.SelectedText(kGain), "0.5");
    // A line without board chosen in the list box gets the default board.
    EXPECT_TRUE(d.Select(kLines, 9));
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-550/551");
    EXPECT_EQ(d.Selection(kChannel), 9);
    d.Click(IDCANCEL);
  });
}

TEST_F(ExpansionDialogTest, Ksb560TakesOverEveryChannel) {
  // Queued before the run because the box comes up as soon as the type is chosen, without a click
  // on Add.
  host_.AnswerNextMessageBox(IDOK);
  Run(55, [](platform::ScriptedDialog& d) {
    d.Select(kChannel, 6);
    EXPECT_TRUE(d.SelectText(kBoardType, "KSB-560"));
    std::vector<std::string> lines;
    char text[32];
    for (int i = 0; i < 16; ++i) {
      std::snprintf(text, sizeof(text), "%2d\tKSB-560\t1", i);
      lines.push_back(text);
    }
    EXPECT_THAT(d.Items(kLines), ElementsAreArray(lines)) << "all 16 channels, not only 0 to 7";
    // With the KSB-560 on the card, channel 0 is the only cold-junction candidate besides
    // disabling it.
    EXPECT_THAT(d.Items(kCjc), ElementsAre("X (Disabled)", "0"));
    EXPECT_EQ(d.SelectedText(kCjc), "X (Disabled)");
    EXPECT_THAT(d.Items(kBoardType), ElementsAre("KSB-560"));
    EXPECT_TRUE(d.Items(kGain).empty());
    EXPECT_FALSE(d.Enabled(kGain));
    EXPECT_FALSE(d.Enabled(kChannel));
    EXPECT_FALSE(d.Enabled(kBoardCount));
    // The script had chosen channel 6. The takeover moves both selections back to 0 and locks the
    // channel list, as there is no longer a channel to choose.
    EXPECT_EQ(d.Selection(kChannel), 0);
    EXPECT_EQ(d.Selection(kLines), 0);

    // The KSB-560's cold-junction sensor on channel 0.
    EXPECT_TRUE(d.SelectText(kCjc, "0"));
    EXPECT_EQ(d.Items(kLines)[0], " 0\tCJC Channel");
    d.Click(IDOK);
  });
  const auto& box = host_.message_boxes().at(0);
  EXPECT_EQ(box.text, kTakeoverText);
  EXPECT_EQ(box.caption, "Note");
  EXPECT_EQ(box.type, MB_OKCANCEL | MB_ICONEXCLAMATION);
  EXPECT_EQ(Dword(0, "CJCChannel"), 0u);
  // 16 channels less channel 0, which became the cold-junction channel and gave up its board. That
  // is also why "Daughter 0" is absent while "Daughter 15" is present.
  EXPECT_EQ(Dword(0, "NumExpChan"), 15u);
  EXPECT_FALSE(Value(0, "Daughter 0"));
  EXPECT_EQ(Text(0, "Daughter 15"), "   259     8     0     1");
}

TEST_F(ExpansionDialogTest, CancelledTakeoverRestoresThePreviousType) {
  StoreBoards(55, {{0, Board(257, 10)}});
  Run(55, [](platform::ScriptedDialog& d) {
    // Taken before the type is chosen, to show that the cancelled takeover changed no line.
    const auto lines = d.Items(kLines);
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-520");
    EXPECT_TRUE(d.SelectText(kBoardType, "KSB-560"));  // answered Cancel
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-520");
    EXPECT_EQ(d.Items(kLines), lines);
    EXPECT_TRUE(d.Enabled(kGain));
    // The pending type is the KSB-520 again: Add/Change stores it.
    d.Select(kChannel, 1);
    d.Click(kAdd);
    EXPECT_EQ(d.Items(kLines)[1], " 1\tKSB-520\t10");
    d.Click(IDOK);
  });
  // No answer was queued, so the host cancelled the box by itself. The count is asserted first
  // because the next line indexes the record.
  ASSERT_EQ(host_.message_boxes().size(), 1u);
  EXPECT_EQ(host_.message_boxes()[0].answer, IDCANCEL);
  EXPECT_EQ(Read(0).daughters[0].board_type, 257u);
}

TEST_F(ExpansionDialogTest, Ksb560StoredOpensInKsb560ModeAndDeleteClearsTheCard) {
  std::vector<std::pair<int, qel::DaughterEntry>> all;
  // Channels 1 to 15 carry the KSB-560 with gain 1, count 0 and 1 channel. Channel 0 is left out
  // because it is stored as the cold-junction channel.
  for (int i = 1; i < 16; ++i) all.push_back({i, Board(259, 1, 0, 1)});
  StoreBoards(55, all, 0);
  // The answers are used in order: the first click on Delete gets Cancel and the second gets OK.
  host_.AnswerNextMessageBox(IDCANCEL);
  host_.AnswerNextMessageBox(IDOK);
  Run(55, [](platform::ScriptedDialog& d) {
    // CJC channel 0: the dialog starts on channel 1.
    EXPECT_EQ(d.Selection(kChannel), 1);
    EXPECT_EQ(d.Selection(kLines), 1);
    EXPECT_THAT(d.Items(kBoardType), ElementsAre("KSB-560"));
    EXPECT_FALSE(d.Enabled(kGain));
    EXPECT_EQ(d.SelectedText(kCjc), "0");
    EXPECT_EQ(d.Items(kLines)[0], " 0\tCJC Channel");

    EXPECT_TRUE(d.Click(kDelete));  // Cancel: nothing changes
    EXPECT_EQ(d.Items(kLines)[2], " 2\tKSB-560\t1");
    EXPECT_TRUE(d.Click(kDelete));  // OK: the whole card is cleared
    EXPECT_THAT(d.Items(kLines), ElementsAreArray(EmptyLines(16)));
    EXPECT_THAT(d.Items(kBoardType),
                ElementsAre("KSB-550/551", "KSB-520", "KSB-510", "KSB-540", "KSB-560"));
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-550/551");
    EXPECT_EQ(d.SelectedText(kGain), "1");
    EXPECT_EQ(d.SelectedText(kCjc), "X (Disabled)");
    EXPECT_EQ(d.Selection(kChannel), 0);
    EXPECT_TRUE(d.Enabled(kGain));
    EXPECT_TRUE(d.Enabled(kChannel));
    d.Click(IDOK);
  });
  // Both clicks on Delete showed a box, and both must carry the same text and buttons whatever the
  // answer was.
  for (const auto& box : host_.message_boxes()) {
    EXPECT_EQ(box.text, kDeleteAllText);
    EXPECT_EQ(box.type, MB_OKCANCEL | MB_ICONEXCLAMATION);
  }
  EXPECT_EQ(Dword(0, "NumExpChan"), 0u);
  // Deleting the KSB-560 also disables compensation, although the record started with channel 0
  // chosen.
  EXPECT_EQ(Dword(0, "CJCChannel"), kNoCjc);
}

TEST_F(ExpansionDialogTest, CjcChannelTakesNoBoard) {
  Run(55, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.SelectText(kCjc, "0"));
    EXPECT_EQ(d.Items(kLines)[0], " 0\tCJC Channel");
    d.Click(kAdd);  // the current channel is the CJC channel
    EXPECT_EQ(d.Items(kLines)[0], " 0\tCJC Channel");
    // Choosing the CJC channel puts the selection back on the current one.
    d.SelectText(kCjc, "2");
    // Makes 7 the current channel, so that the refused choices of channel 2 have a different
    // channel to return to.
    d.Select(kChannel, 7);
    EXPECT_TRUE(d.Select(kChannel, 2));
    EXPECT_EQ(d.Selection(kChannel), 7);
    EXPECT_TRUE(d.Select(kLines, 2));
    EXPECT_EQ(d.Selection(kLines), 7);
    d.Click(IDOK);
  });
  // Three refused actions, one Add and two selections, lead to a single box in total.
  ASSERT_EQ(host_.message_boxes().size(), 1u);
  EXPECT_EQ(host_.message_boxes()[0].text, "You should disable CJC channel first!");
  EXPECT_EQ(host_.message_boxes()[0].caption, "Note");
  // Masks out the buttons and other flags, so the check depends on the icon alone.
  EXPECT_EQ(host_.message_boxes()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
  EXPECT_EQ(Dword(0, "CJCChannel"), 2u);
  EXPECT_EQ(Dword(0, "NumExpChan"), 0u);
}

TEST_F(ExpansionDialogTest, CjcCandidatesFollowTheBoardsAndTheKsb540) {
  // Differential mode: 8 channels, yet channels 8 and 9 are offered.
  StoreBoards(55, {{1, Board(256, 2)}}, kNoCjc, 0xFFFF);
  Run(55, [](platform::ScriptedDialog& d) {
    EXPECT_THAT(d.Items(kChannel), ElementsAreArray(Numbers(0, 7)));
    // Channel 1 is missing because it has a board. That leaves nine of the channels 0 to 9, and
    // ten entries with "X (Disabled)".
    EXPECT_THAT(d.Items(kCjc),
                ElementsAre("X (Disabled)", "0", "2", "3", "4", "5", "6", "7", "8", "9"));
    // The TRB-620 variant rebuilds the list at the next Add/Change.
    d.SelectText(kBoardType, "KSB-540");
    // Still the ten entries from before: choosing the KSB-540 enables the count at once but leaves
    // the candidates alone until Add is clicked.
    EXPECT_EQ(d.Items(kCjc).size(), 10u);
    EXPECT_TRUE(d.Enabled(kBoardCount));
    d.Select(kChannel, 3);
    d.Click(kAdd);
    // With a KSB-540 on the card the candidates reach up to channel 15. Channels 1 and 3 carry
    // boards, so 14 channels and "X (Disabled)" remain.
    std::vector<std::string> cjc = {"X (Disabled)", "0", "2"};
    for (const auto& n : Numbers(4, 15)) cjc.push_back(n);
    EXPECT_THAT(d.Items(kCjc), ElementsAreArray(cjc));
    d.Click(IDOK);
  });
  EXPECT_EQ(Dword(0, "NumExpChan"), 2u);
}

TEST_F(ExpansionDialogTest, Trb623VariantEditsAPrivateCopy) {
  // Cancel leaves the parent's record as it was.
  Run(177, [](platform::ScriptedDialog& d) {
    EXPECT_THAT(d.Items(kBoardType), ElementsAre("KSB-540", "KSB-550/551", "KSB-560"));
    EXPECT_EQ(d.SelectedText(kBoardType), "KSB-540");
    EXPECT_TRUE(d.Enabled(kBoardCount));
    EXPECT_EQ(d.Text(kBoardCount), "1");
    // Candidates follow the chosen type at once.
    EXPECT_EQ(d.Items(kCjc).size(), 17u);
    d.SelectText(kBoardType, "KSB-550/551");
    // Ten channels and "X (Disabled)" for this type, against sixteen and "X (Disabled)" for the
    // KSB-540. No board has been added yet, so no channel is left out.
    EXPECT_EQ(d.Items(kCjc).size(), 11u);
    d.SelectText(kBoardType, "KSB-540");
    d.Type(kBoardCount, "3");
    d.Click(kAdd);
    // The last column is the gain, 1, and not the count of 3 that was typed. The count shows up
    // only in the stored value.
    EXPECT_EQ(d.Items(kLines)[0], " 0\tKSB-540\t1");
    d.Click(IDCANCEL);
  });
  // The card dialog was still closed with OK and wrote its record, so the 0 shows that the
  // cancelled board never reached it.
  EXPECT_EQ(Dword(0, "NumExpChan"), 0u);
  EXPECT_FALSE(Value(0, "Daughter 0"));

  // OK copies it back.
  Run(177, [](platform::ScriptedDialog& d) {
    d.Type(kBoardCount, "3");
    d.Click(kAdd);
    d.Click(IDOK);
  });
  EXPECT_EQ(Dword(0, "NumExpChan"), 1u);
  // Type 261 (KSB-540) with 16 channels, the typed count of 3, and gain 1.
  EXPECT_EQ(Text(0, "Daughter 0"), "   261    16     3     1");
}

// The opposite of the TRB-623 variant: entries go straight into the parent's record, so Cancel
// does not take them back and the card dialog's OK writes the added board.
TEST_F(ExpansionDialogTest, Trb620VariantKeepsEntriesAfterCancel) {
  Run(55, [](platform::ScriptedDialog& d) {
    d.SelectText(kBoardType, "KSB-520");
    d.Click(kAdd);
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Dword(0, "NumExpChan"), 1u) << "recounted by the writer";
  EXPECT_EQ(Text(0, "Daughter 0"), "   257     8     1     1");
}

TEST_F(ExpansionDialogTest, DeleteOneBoard) {
  StoreBoards(55, {{0, Board(257, 10)}, {1, Board(256, 2)}});
  Run(55, [](platform::ScriptedDialog& d) {
    // Acts on the current channel, which is 0 on opening. A single board is deleted without a
    // question, as the empty list of message boxes confirms after the run.
    EXPECT_TRUE(d.Click(kDelete));
    EXPECT_EQ(d.Items(kLines)[0], " 0");
    EXPECT_EQ(d.Items(kLines)[1], " 1\tKSB-550/551\t2");
    EXPECT_THAT(d.Items(kCjc), ::testing::Contains("0"));
    d.Click(IDOK);
  });
  EXPECT_TRUE(host_.message_boxes().empty());
  EXPECT_EQ(Dword(0, "NumExpChan"), 1u);
  EXPECT_FALSE(Value(0, "Daughter 0"));
}

TEST_F(ExpansionDialogTest, StoredKsb530IsShownAndDeletedAsAWholeCardBoard) {
  std::vector<std::pair<int, qel::DaughterEntry>> all;
  all.reserve(16);
  // The KSB-530 is missing from the types offered for an empty card, so the test can only get one
  // by storing it beforehand.
  for (int i = 0; i < 16; ++i) all.push_back({i, Board(258, 100, 1, 8)});
  StoreBoards(55, all);
  host_.AnswerNextMessageBox(IDOK);
  Run(55, [](platform::ScriptedDialog& d) {
    EXPECT_THAT(d.Items(kBoardType), ElementsAre("KSB-530"));
    EXPECT_THAT(d.Items(kGain), ElementsAre("1", "100", "200", "500", "1000"));
    EXPECT_EQ(d.SelectedText(kGain), "100");
    // Like the KSB-560, this board leaves its own type as the only choice, but here the gain stays
    // selectable.
    EXPECT_TRUE(d.Enabled(kGain));
    EXPECT_EQ(d.Items(kLines)[15], "15\tKSB-530\t100");
    d.Click(kDelete);
    EXPECT_THAT(d.Items(kLines), ElementsAreArray(EmptyLines(16)));
    d.Click(IDOK);
  });
  EXPECT_EQ(host_.message_boxes().at(0).text, kDeleteAllText);
  EXPECT_EQ(Dword(0, "NumExpChan"), 0u);
}

TEST_F(ExpansionDialogTest, WithoutARecordTheDialogOnlyCloses) {
  // This test opens dialog 107 directly instead of through DeviceConfig, so it registers the
  // templates itself before the dialog can be found.
  qel::EnsureDialogTemplates();
  host_.Expect(107, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.Items(kChannel).empty());
    EXPECT_TRUE(d.Items(kLines).empty());
    d.Click(kAdd);
    d.Click(IDOK);
  });
  // The last argument is the initialisation parameter. With 0 the procedure gets no record, so the
  // lists stay empty, Add has nothing to act on, and OK still ends the dialog, with 0.
  EXPECT_EQ(DialogBoxParamA(qel::module_instance, MAKEINTRESOURCEA(107), nullptr,
                            qel::ExpansionDlgProc623, 0),
            0);
}

}  // namespace
}  // namespace trbtest
