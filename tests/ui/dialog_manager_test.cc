// The dialog manager: templates, the dialog procedure's messages, control
// messages, user actions and their notifications, nesting, tooltips and
// message boxes, through the scripted host.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/dialog_template.h"
#include "platform/scripted_dialog_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Template ids are what a dialog is opened by, and they are also the key under which the scripted
// host queues scripts and records opened dialogs. 999, used below for a missing template, must
// stay unregistered.
constexpr int kMainDialog = 500;
constexpr int kChildDialog = 501;
constexpr int kBadClassDialog = 502;

// The two radio pairs are numbered consecutively because CheckRadioButton takes a first and a last
// id and treats what lies between as one set. 77 is used below as an id that no control has, so it
// must stay free.
constexpr int kEdit = 10;
constexpr int kCombo = 11;
constexpr int kList = 12;
constexpr int kRadioA1 = 20, kRadioA2 = 21, kRadioB1 = 22, kRadioB2 = 23;
constexpr int kCheck = 24;
constexpr int kOpenChild = 30;
constexpr int kDisabled = 31;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order of the items is the tab order. The label has no WS_TABSTOP, so the edit control is the
// first tab stop and gets the initial focus. WS_GROUP starts a group that runs to the next control
// with WS_GROUP: A1 and A2 form one group, B1 and B2 the next, and the check box closes the
// second. Moving an item or dropping a WS_GROUP changes which radio buttons clear each other.
const platform::DialogItemTemplate kMainItems[] = {
    {"STATIC", "Label", IDC_STATIC, 5, 5, 40, 8, kChild | SS_LEFT, 0},
    {"EDIT", "start", kEdit, 50, 5, 60, 12, kChild | WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, 0},
    {"COMBOBOX", "", kCombo, 50, 20, 60, 80, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {"LISTBOX", "", kList, 5, 40, 100, 40, kChild | WS_TABSTOP | LBS_NOTIFY | LBS_USETABSTOPS, 0},
    {"BUTTON", "A1", kRadioA1, 5, 85, 30, 10, kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
     0},
    {"BUTTON", "A2", kRadioA2, 40, 85, 30, 10, kChild | BS_AUTORADIOBUTTON, 0},
    {"BUTTON", "B1", kRadioB1, 5, 100, 30, 10, kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
     0},
    {"BUTTON", "B2", kRadioB2, 40, 100, 30, 10, kChild | BS_AUTORADIOBUTTON, 0},
    {"BUTTON", "Check", kCheck, 5, 115, 50, 10, kChild | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX,
     0},
    {"BUTTON", "Child...", kOpenChild, 60, 115, 40, 14, kChild | WS_TABSTOP, 0},
    {"BUTTON", "Off", kDisabled, 105, 115, 30, 14, kChild | WS_TABSTOP | WS_DISABLED, 0},
    {"BUTTON", "OK", IDOK, 5, 135, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 50, 135, 40, 14, kChild | WS_TABSTOP, 0},
};
// The size is in dialog units, which scale with the font. The tooltip test expects pixel sizes
// worked out with base units of 6 by 13, the usual ones for 8 point MS Sans Serif, so a change of
// font here would call those numbers into question.
const platform::DialogTemplate kMain = {kMainDialog,
                                        "Main",
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                        0,
                                        0,
                                        150,
                                        160,
                                        "MS Sans Serif",
                                        8,
                                        kMainItems,
                                        std::size(kMainItems)};

// The only button is both the first tab stop and the default button. The nesting test needs both:
// it checks that the focus is on OK and then ends the child with Enter.
const platform::DialogItemTemplate kChildItems[] = {
    {"BUTTON", "OK", IDOK, 5, 5, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};
const platform::DialogTemplate kChildTemplate = {kChildDialog,
                                                 "Child",
                                                 WS_POPUP | WS_CAPTION,
                                                 0,
                                                 0,
                                                 60,
                                                 30,
                                                 "MS Sans Serif",
                                                 8,
                                                 kChildItems,
                                                 std::size(kChildItems)};

// The control class is the point of this template. The template itself is found by its id, and the
// run fails later, when the control's class cannot be resolved, so its error code differs from
// that of an unknown id.
const platform::DialogItemTemplate kBadItems[] = {
    {"SCROLLBAR", "", 40, 0, 0, 10, 10, kChild, 0},
};
const platform::DialogTemplate kBad = {
    kBadClassDialog,     "Bad", WS_POPUP, 0, 0, 60, 30, "MS Sans Serif", 8, kBadItems,
    std::size(kBadItems)};

// A table of pointers to templates with static storage, so the entries stay valid however long the
// registration made in SetUp keeps referring to them.
const platform::DialogTemplate* const kTemplates[] = {&kMain, &kChildTemplate, &kBad};

// Any address identifies this test's "module".
const char kModuleMarker = 0;
// The const_cast is needed because HINSTANCE is a pointer to non-const. Registration and
// DialogBoxParamA must be given the same value, which is why both go through this function.
HINSTANCE Module() { return const_cast<char*>(&kModuleMarker); }

// What the dialog procedures received.
struct Received {
  UINT message;
  // The id and the code are filled in for WM_COMMAND only and are 0 for other messages, so filter
  // on the message before reading them.
  int id;
  int code;
  // Kept raw for every message. For WM_INITDIALOG it is the parameter handed to DialogBoxParamA,
  // which is how a test checks that the value arrives.
  LPARAM lparam;
};
// Global because a dialog procedure is a plain function pointer with no place for a test object.
// SetUp empties it, and tests also clear it inside a script to look at the messages of one action
// alone.
std::vector<Received> received;
// When set, this replaces the default answers of RecordingProc completely, so the hook itself has
// to end the dialog. It may capture the fixture or locals of a test, and must therefore not
// outlive the test.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on_message;

// Records each message before anything handles it, so the log is complete even when a hook is set
// or the dialog ends during the call. Without a hook, OK ends the dialog with 10 and Cancel with
// 20.
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    // The notification code is the high word, read as a signed 16-bit number. 0xFFFF would become
    // -1 rather than 65535, while EN_KILLFOCUS, 0x0200, stays 512 and compares equal to its
    // constant.
    received.push_back({message, LOWORD(wparam), static_cast<short>(HIWORD(wparam)), lparam});
  } else {
    received.push_back({message, 0, 0, lparam});
  }
  if (on_message) return on_message(dialog, message, wparam, lparam);
  // TRUE leaves the initial focus to the dialog manager, which puts it on the first tab stop.
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    // The results differ from IDOK (1) and IDCANCEL (2) on purpose of telling them apart: a 10 or
    // 20 returned by Run must have come through EndDialog and not from the button's id.
    EndDialog(dialog, LOWORD(wparam) == IDOK ? 10 : 20);
    return TRUE;
  }
  return FALSE;
}

// Reduces the log to (control id, notification code) pairs in order of arrival, repeats included,
// so that a test can compare the exact sequence with ElementsAre.
std::vector<std::pair<int, int>> Commands() {
  std::vector<std::pair<int, int>> commands;
  for (const Received& r : received) {
    if (r.message == WM_COMMAND) commands.emplace_back(r.id, r.code);
  }
  return commands;
}

// Connects the three parts a test needs: registered templates, a scripted host that plays the
// user, and the recording procedure. A test queues scripts on the host, then calls Run, and the
// script acts on the open dialog while Run is still on the stack. Afterwards the test reads the
// result, the log and the host's records.
class DialogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterDialogTemplates(Module(), kTemplates, std::size(kTemplates));
    platform::SetDialogHost(&host_);
    // The log and the hook are globals and would carry over from the previous test.
    received.clear();
    on_message = nullptr;
  }
  // The host is a member and is destroyed after TearDown, so the platform's pointer to it must be
  // cleared first. The hook goes too, since it may hold references into the finished test.
  void TearDown() override {
    platform::SetDialogHost(nullptr);
    on_message = nullptr;
  }

  // Returns only when the dialog has ended, with the value given to EndDialog, or with -1 if the
  // dialog could not be created. Scripts must be queued before the call, as there is no later
  // chance to act on the dialog.
  INT_PTR Run(int id, LPARAM param = 0, HWND owner = nullptr) {
    return DialogBoxParamA(Module(), MAKEINTRESOURCEA(id), owner, RecordingProc, param);
  }

  platform::ScriptedDialogHost host_;
};

TEST_F(DialogManagerTest, DialogsThatCannotBeCreatedReturnMinusOne) {
  EXPECT_EQ(Run(999), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // "Main" is the title of a registered template, not its id. Looking a template up by that string
  // fails like an unknown id.
  EXPECT_EQ(DialogBoxParamA(Module(), "Main", nullptr, RecordingProc, 0), -1);
  EXPECT_EQ(Run(kBadClassDialog), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // From here the template and its controls are fine and only the host refuses to show the dialog.
  // The two checks of empty logs below also cover the earlier failed runs, since nothing clears
  // the log in between.
  host_.set_can_show(false);
  EXPECT_EQ(Run(kMainDialog), -1);
  EXPECT_THAT(received, IsEmpty()) << "no procedure runs for a dialog that is not shown";
  EXPECT_THAT(host_.opened(), IsEmpty());

  // No host set and no plugin where the platform looks for it.
  platform::SetDialogHost(nullptr);
  // With no host set, the platform falls back to the library named by this variable. A path that
  // does not exist makes that load fail, so both dialogs and message boxes have to report failure:
  // -1 for a dialog and 0 for a box.
  setenv(platform::kDialogHostEnvironmentVariable, "/nonexistent/libtrbdialogs.so", 1);
  EXPECT_EQ(platform::CurrentDialogHost(), nullptr);
  EXPECT_EQ(Run(kMainDialog), -1);
  EXPECT_EQ(GetLastError(), 126u);  // ERROR_MOD_NOT_FOUND
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
  // The variable belongs to the process, so it would otherwise still be set for the tests that run
  // after this one.
  unsetenv(platform::kDialogHostEnvironmentVariable);
}

TEST_F(DialogManagerTest, RunsInitialisationScriptAndEndDialogResult) {
  // Kept outside the script so that the handle can be tested again once the dialog is gone.
  HWND seen = nullptr;
  host_.Expect(kMainDialog, [&](platform::ScriptedDialog& d) {
    seen = d.Handle();
    EXPECT_EQ(d.Title(), "Main");
    EXPECT_EQ(d.Text(kEdit), "start");
    // WM_INITDIALOG returned TRUE: the first tab stop has the focus.
    EXPECT_EQ(d.FocusId(), kEdit);
    EXPECT_TRUE(IsWindow(GetDlgItem(d.Handle(), kCombo)));
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(d.Handle(), kCombo)), kCombo);
    EXPECT_EQ(GetParent(GetDlgItem(d.Handle(), kCombo)), d.Handle());
    EXPECT_TRUE(d.Click(IDOK));
    EXPECT_FALSE(d.IsOpen());
  });
  EXPECT_EQ(Run(kMainDialog, 1234), 10);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().message, WM_INITDIALOG);
  EXPECT_EQ(received.front().lparam, 1234);
  // WM_DESTROY has to be the last message the procedure gets: a later one would reach it for a
  // window that no longer exists.
  EXPECT_EQ(received.back().message, WM_DESTROY);
  EXPECT_FALSE(IsWindow(seen)) << "the dialog and its controls go with the modal run";
  EXPECT_EQ(GetDlgItem(seen, IDOK), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(host_.LeftOpen(), 0);
  EXPECT_EQ(host_.PendingScripts(), 0u);
}

TEST_F(DialogManagerTest, EndDialogDuringInitialisationSkipsTheModalLoop) {
  // The hook answers TRUE to every message but ends the dialog during WM_INITDIALOG. No script is
  // queued, because the host must never be asked to open this dialog; the result 7 comes straight
  // from EndDialog.
  on_message = [](HWND d, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) EndDialog(d, 7);
    return TRUE;
  };
  EXPECT_EQ(Run(kMainDialog), 7);
  EXPECT_THAT(host_.opened(), IsEmpty());
}

TEST_F(DialogManagerTest, ScriptLeavingTheDialogOpenPressesTheCloseBox) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog&) {});
  // The chain is close box, WM_CLOSE, FALSE from RecordingProc, default handling that sends
  // WM_COMMAND with IDCANCEL, and at last EndDialog with 20.
  EXPECT_EQ(Run(kMainDialog), 20) << "WM_CLOSE unhandled becomes IDCANCEL";
  EXPECT_EQ(host_.LeftOpen(), 1);
  // The close box reaches the procedure first as WM_CLOSE.
  bool saw_close = false;
  for (const Received& r : received) saw_close |= r.message == WM_CLOSE;
  EXPECT_TRUE(saw_close);
  EXPECT_THAT(Commands().back(), ::testing::Pair(IDCANCEL, BN_CLICKED));

  // Nothing queued: closed the same way and counted.
  EXPECT_EQ(Run(kMainDialog), 20);
  EXPECT_EQ(host_.Unexpected(), 1);
}

TEST_F(DialogManagerTest, ComboBoxMessages) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) {
    HWND h = d.Handle();
    // Puts the text pointer into the LPARAM. Messages that take no text pass nullptr, which
    // arrives as 0.
    auto send = [h](UINT m, WPARAM w, const char* text) {
      return SendDlgItemMessageA(h, kCombo, m, w, reinterpret_cast<LPARAM>(text));
    };
    EXPECT_EQ(send(CB_ADDSTRING, 0, "0x300"), 0);
    EXPECT_EQ(send(CB_ADDSTRING, 0, "0x310"), 1);
    EXPECT_EQ(send(CB_ADDSTRING, 0, "IRQ5"), 2);
    // Inserting at 0 shifts the earlier entries up. The list is now 0x2f0, 0x300, 0x310, IRQ5, and
    // the indexes expected below count from that order.
    EXPECT_EQ(send(CB_INSERTSTRING, 0, "0x2f0"), 0);
    EXPECT_EQ(send(CB_GETCOUNT, 0, nullptr), 4);
    EXPECT_EQ(send(CB_GETCURSEL, 0, nullptr), CB_ERR);
    // Prefix search from the start, case-insensitive; exact search.
    EXPECT_EQ(send(CB_FINDSTRING, static_cast<WPARAM>(-1), "0X3"), 1);
    // The search starts after the given index, so 1 skips "0x300" at index 1 and finds "0x310" at
    // 2. Passing -1, as above, starts with the first entry.
    EXPECT_EQ(send(CB_FINDSTRING, 1, "0x3"), 2);
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "0x3"), CB_ERR);
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "irq5"), 3);
    // Searches by prefix like CB_FINDSTRING but also selects the match: "0x31" fits only "0x310"
    // at index 2.
    EXPECT_EQ(send(CB_SELECTSTRING, static_cast<WPARAM>(-1), "0x31"), 2);
    EXPECT_EQ(d.SelectedText(kCombo), "0x310");
    EXPECT_EQ(send(CB_SELECTSTRING, static_cast<WPARAM>(-1), "0x4"), CB_ERR);
    EXPECT_EQ(d.SelectedText(kCombo), "0x310") << "a failed search keeps the selection";
    // A drop-down list's text is its selected entry.
    char text[20];
    EXPECT_EQ(GetDlgItemTextA(h, kCombo, text, sizeof(text)), 5u);
    EXPECT_STREQ(text, "0x310");
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_SETITEMDATA, 3, -1), TRUE);
    // The stored -1 has the same value as CB_ERR, so this return cannot be told from the failure
    // for index 9 on the next line. Callers that store -1 have to know that the index is valid.
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_GETITEMDATA, 3, 0), -1);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_GETITEMDATA, 9, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_GETLBTEXTLEN, 3, 0), 4);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, "IRQ5");
    // Deleting an entry before the selection keeps the same entry selected.
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(d.SelectedText(kCombo), "0x310");
    // The list is 0x300, 0x310, IRQ5 with index 1 selected. Deleting the selected entry itself
    // leaves two entries and no selection, rather than moving the selection to a neighbour.
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(d.Selection(kCombo), -1);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(d.Selection(kCombo), -1) << "an index past the end clears the selection";
    // Selects an entry again so that the next call has something to clear. CB_SETCURSEL with -1
    // returns CB_ERR even though clearing is what was asked for, so the return value alone does
    // not show a failure.
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(d.Selection(kCombo), -1) << "-1 clears the selection";
    EXPECT_EQ(GetDlgItemTextA(h, kCombo, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SendDlgItemMessageA(h, kCombo, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_THAT(d.Items(kCombo), IsEmpty());
    // The LB_ set is not a combo box's.
    EXPECT_EQ(send(LB_ADDSTRING, 0, "x"), 0);
    // The 0 returned above could also be read as the index of a first added entry. The empty list
    // shows that the message was ignored.
    EXPECT_THAT(d.Items(kCombo), IsEmpty());
    d.Click(IDCANCEL);
  });
  Run(kMainDialog);
  // Programmatic changes send no notifications.
  for (const auto& [id, code] : Commands()) EXPECT_NE(id, kCombo);
}

TEST_F(DialogManagerTest, ListBoxTabStopsAndSelection) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) {
    HWND h = d.Handle();
    // The message takes the number of stops in WPARAM and a pointer to the array of ints in
    // LPARAM, so the count 2 must match the array.
    int stops[] = {30, 90};
    EXPECT_EQ(SendDlgItemMessageA(h, kList, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)),
              TRUE);
    EXPECT_THAT(d.TabStops(kList), ElementsAre(30, 90));
    for (const char* line : {" 0", " 1\tKSB-520\t100", " 2"}) {
      SendDlgItemMessageA(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    // Deleting returns the number of lines left, while inserting returns the index of the new
    // line. Delete followed by insert at the same index is how one line of a list box is replaced,
    // as a list box has no message for changing a line's text.
    EXPECT_EQ(SendDlgItemMessageA(h, kList, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendDlgItemMessageA(h, kList, LB_INSERTSTRING, 1,
                                  reinterpret_cast<LPARAM>(" 1\tKSB-510\t0.5")),
              1);
    EXPECT_THAT(d.Items(kList), ElementsAre(" 0", " 1\tKSB-510\t0.5", " 2"));
    EXPECT_EQ(SendDlgItemMessageA(h, kList, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(h, kList, LB_GETCURSEL, 0, 0), 1);
    // Drops the messages from opening the dialog, so the sequence below is that of the user's
    // selection alone: the edit control loses the focus, the list gains it, and only then does the
    // selection change. The programmatic LB_SETCURSEL before it is not part of the check.
    received.clear();
    EXPECT_TRUE(d.Select(kList, 2));
    EXPECT_THAT(Commands(), ElementsAre(::testing::Pair(kEdit, EN_KILLFOCUS),
                                        ::testing::Pair(kList, LBN_SETFOCUS),
                                        ::testing::Pair(kList, LBN_SELCHANGE)));
    // Three lines give the indexes 0 to 2, so 3 is refused.
    EXPECT_FALSE(d.Select(kList, 3));
    d.Click(IDCANCEL);
  });
  Run(kMainDialog);
}

TEST_F(DialogManagerTest, EditsReportEveryTextChangeAndFocusMoves) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) {
    received.clear();
    // An edit control reports a change made by the program just as it reports typing. Combo boxes
    // differ: the test above expects no notification for programmatic changes.
    EXPECT_TRUE(SetDlgItemTextA(d.Handle(), kEdit, "12"));
    EXPECT_THAT(Commands(), ElementsAre(::testing::Pair(kEdit, EN_CHANGE)));
    received.clear();
    EXPECT_TRUE(d.Type(kEdit, "abc"));  // already focused: no focus notifications
    EXPECT_TRUE(d.Focus(kCombo));
    EXPECT_TRUE(d.Click(kCheck));  // buttons without BS_NOTIFY send no focus notifications
    EXPECT_THAT(
        Commands(),
        ElementsAre(::testing::Pair(kEdit, EN_CHANGE), ::testing::Pair(kEdit, EN_KILLFOCUS),
                    ::testing::Pair(kCombo, CBN_SETFOCUS), ::testing::Pair(kCombo, CBN_KILLFOCUS),
                    ::testing::Pair(kCheck, BN_CLICKED)));
    EXPECT_EQ(d.Text(kEdit), "abc");
    // Room for two characters and the terminating null. "abc" is cut to "ab", and the return value
    // counts the characters copied, not the full length.
    char text[3];
    EXPECT_EQ(GetDlgItemTextA(d.Handle(), kEdit, text, sizeof(text)), 2u) << "cut to the buffer";
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(GetDlgItemTextA(d.Handle(), 77, text, sizeof(text)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    d.Click(IDCANCEL);
  });
  Run(kMainDialog);
}

TEST_F(DialogManagerTest, RadioGroupsCheckBoxesAndDisabledControls) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) {
    HWND h = d.Handle();
    // One button is checked in each group before any click, so that a click which wrongly cleared
    // the other group would show.
    CheckRadioButton(h, kRadioA1, kRadioA2, kRadioA2);
    CheckDlgButton(h, kRadioB1, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, kRadioA2), BST_CHECKED);
    // A click checks the radio button and clears the others of its group
    // only.
    EXPECT_TRUE(d.Click(kRadioA1));
    EXPECT_TRUE(d.Checked(kRadioA1));
    EXPECT_FALSE(d.Checked(kRadioA2));
    EXPECT_TRUE(d.Checked(kRadioB1));
    EXPECT_TRUE(d.Click(kRadioB2));
    EXPECT_FALSE(d.Checked(kRadioB1));
    EXPECT_TRUE(d.Checked(kRadioA1));
    // An auto check box toggles.
    EXPECT_TRUE(d.Click(kCheck));
    EXPECT_EQ(IsDlgButtonChecked(h, kCheck), BST_CHECKED);
    EXPECT_TRUE(d.Click(kCheck));
    EXPECT_EQ(IsDlgButtonChecked(h, kCheck), BST_UNCHECKED);
    // Disabled controls take no action; enabling reports the old state.
    received.clear();
    EXPECT_FALSE(d.Click(kDisabled));
    EXPECT_THAT(Commands(), IsEmpty());
    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // worked. The first call gives TRUE and the second, on the now enabled button, FALSE.
    EXPECT_TRUE(EnableWindow(GetDlgItem(h, kDisabled), TRUE)) << "was disabled";
    EXPECT_FALSE(EnableWindow(GetDlgItem(h, kDisabled), TRUE));
    EXPECT_TRUE(d.Click(kDisabled));
    EnableWindow(GetDlgItem(h, kCombo), FALSE);
    EXPECT_FALSE(d.Select(kCombo, 0));
    EXPECT_FALSE(d.Enabled(kCombo));
    d.Click(IDCANCEL);
  });
  Run(kMainDialog);
}

TEST_F(DialogManagerTest, NestedDialogDisablesItsOwnerWhileItRuns) {
  // Both dialogs run through RecordingProc and so share this hook. GetParent tells them apart: the
  // child has an owner and ends with 5, while the main dialog has none and ends with 10.
  on_message = [this](HWND dialog, UINT message, WPARAM wparam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wparam)) {
      case kOpenChild: {
        // A second modal run inside the handling of the click. The main dialog's own run waits
        // below it on the stack, and the text is set only after the child has returned 5.
        const INT_PTR child = Run(kChildDialog, 0, dialog);
        SetDlgItemTextA(dialog, kEdit, std::to_string(child).c_str());
        return TRUE;
      }
      case IDOK:
      case IDCANCEL:
        EndDialog(dialog, LOWORD(wparam) == IDOK ? (GetParent(dialog) ? 5 : 10) : 20);
        return TRUE;
    }
    return FALSE;
  };
  HWND main = nullptr;
  // The main script stores its handle before it clicks, and the click returns only after the
  // child's script has run. The child's script can therefore rely on the handle being set.
  host_.Expect(kMainDialog, [&](platform::ScriptedDialog& d) {
    main = d.Handle();
    EXPECT_TRUE(d.Click(kOpenChild));
    EXPECT_EQ(d.Text(kEdit), "5");
    EXPECT_TRUE(d.view().Enabled()) << "enabled again after the child ended";
    d.Click(IDOK);
  });
  host_.Expect(kChildDialog, [&](platform::ScriptedDialog& d) {
    EXPECT_EQ(GetParent(d.Handle()), main);
    // The child's script has no ScriptedDialog for the owner, so it looks up the owner's view by
    // its window handle to try a click on it.
    platform::DialogView* owner = platform::FindDialogView(main);
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(owner->Enabled());
    EXPECT_FALSE(owner->UserClick(IDOK)) << "the owner takes no input while the child runs";
    EXPECT_EQ(GetFocus(), GetDlgItem(d.Handle(), IDOK));
    EXPECT_TRUE(d.PressEnter());
  });
  EXPECT_EQ(Run(kMainDialog), 10);
  EXPECT_THAT(host_.opened(), ElementsAre(kMainDialog, kChildDialog));
}

TEST_F(DialogManagerTest, TooltipsBelongToTheirControlsDialog) {
  HWND tooltip = nullptr;
  static const char kTip[] = "Base IO port address";
  host_.Expect(kMainDialog, [&](platform::ScriptedDialog& d) {
    HWND combo = GetDlgItem(d.Handle(), kCombo);
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    // The size member must match the structure. 4 is too small, and the call is refused.
    INITCOMMONCONTROLSEX wrong{4, 0};
    EXPECT_FALSE(InitCommonControlsEx(&wrong));
    EXPECT_EQ(CreateWindowExA(0, "SCROLLBAR", nullptr, WS_POPUP, 0, 0, 0, 0, combo, nullptr,
                              nullptr, nullptr),
              nullptr);
    tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, combo, nullptr, nullptr, nullptr);
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(
        SetWindowPos(tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    // The rectangle covers the height given in the template, drop-down part included: 60 x 6 / 4 =
    // 90 wide and 80 x 13 / 8 = 130 high.
    RECT rect;
    ASSERT_TRUE(GetClientRect(combo, &rect));
    EXPECT_EQ(rect.right, 90);    // 60 dialog units at 6 / 4
    EXPECT_EQ(rect.bottom, 130);  // 80 at 13 / 8
    TOOLINFOA info{};
    info.cbSize = sizeof(info);
    // TTF_IDISHWND means that uId holds a window handle and not a number, so the tool is the combo
    // box itself.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = combo;
    info.uId = reinterpret_cast<UINT_PTR>(combo);
    info.rect = rect;
    info.lpszText = const_cast<char*>(kTip);
    EXPECT_EQ(SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
    // Only the size is changed, so the refusal is due to it alone. The count of 1 afterwards shows
    // that the failed call added no tool.
    info.cbSize = 8;
    EXPECT_EQ(SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)), FALSE);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(d.Tooltip(kCombo), kTip);
    EXPECT_EQ(d.Tooltip(kEdit), "");
    EXPECT_EQ(GetParent(tooltip), combo);
    d.Click(IDCANCEL);
  });
  Run(kMainDialog);
  EXPECT_FALSE(IsWindow(tooltip)) << "destroyed with the dialog";
}

TEST_F(DialogManagerTest, MessageBoxesAreRecordedAndAnswered) {
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(MessageBoxA(d.Handle(), "text", "Note", MB_OKCANCEL | MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(MessageBoxA(GetDlgItem(d.Handle(), kEdit), "t2", "Error", MB_OK | MB_ICONSTOP), IDOK);
    // No answer is queued for this box, and the host replies with Cancel. The queued IDOK was used
    // up by the first box, which has the same pair of buttons and returned IDOK.
    EXPECT_EQ(MessageBoxA(nullptr, "t3", nullptr, MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "t4", "A", MB_ABORTRETRYIGNORE | MB_TASKMODAL), IDIGNORE);
    d.Click(IDCANCEL);
  });
  host_.AnswerNextMessageBox(IDOK);
  Run(kMainDialog);
  const auto& boxes = host_.message_boxes();
  // An assertion rather than an expectation, because the lines below index the records and must
  // not run on a shorter list.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].owner_template_id, kMainDialog);
  EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].owner_template_id, kMainDialog) << "a control's box is owned by its dialog";
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[2].owner_template_id, 0);
  EXPECT_EQ(boxes[2].caption, "Error") << "the system's caption when none is given";
  EXPECT_EQ(boxes[3].answer, IDIGNORE);
}

TEST_F(DialogManagerTest, EscapeAndEnterKeys) {
  // The focus is on the edit control, not on a button, so Escape has to be turned into IDCANCEL
  // and Enter into the default button, OK. Each run uses up one script, hence a new Expect for the
  // second.
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) { EXPECT_TRUE(d.PressEscape()); });
  EXPECT_EQ(Run(kMainDialog), 20);
  host_.Expect(kMainDialog, [](platform::ScriptedDialog& d) { EXPECT_TRUE(d.PressEnter()); });
  EXPECT_EQ(Run(kMainDialog), 10);
}

}  // namespace
