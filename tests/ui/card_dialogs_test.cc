// The card dialogs through DeviceConfig and the scripted host: what each
// shows with and without a stored configuration, what OK writes to the
// registry, Cancel, and each dialog's immediate effects and checks.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "ui/config_fixture.h"

namespace trbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// All 32 bits set, the same bits as -1 in a signed number. The rows for boards 110 and 177 expect
// it as the CJCChannel that OK writes when nothing was stored.
constexpr std::uint32_t kNoCjc = 0xFFFFFFFFu;

// --- Defaults: nothing stored ------------------------------------------------------------

struct DefaultCase {
  // Board ID and dialog are separate number ranges that overlap: board 110 opens dialog 102, while
  // dialog 110 belongs to board 147.
  std::int32_t board_id;
  int dialog;
  std::string title;
  // Selected text of each list, and the buttons shown checked.
  std::map<int, std::string> shown;
  std::vector<int> checked;
  // What OK writes: DWORD values, and the names of every value of the key.
  std::map<std::string, DWORD> dwords;
  // The complete set of value names, compared in any order, so an additional value written by OK
  // fails the test as much as a missing one. The DWORD map above may be partial: the row for board
  // 55 checks two numbers but still lists every name.
  std::vector<std::string> names;
  std::string device_name;
};

// Must stay above kDefaultCases. Both are built at run time during start-up, in the order in which
// they stand in this file, and Names() copies this vector while the table is being built.
const std::vector<std::string> kCommonNames = {"DeviceName",    "DriverName", "KernelKey",
                                               "BaseAddress",   "BoardID",    "IoPortCount",
                                               "AllowConflicts"};
std::vector<std::string> Names(std::vector<std::string> extra) {
  std::vector<std::string> names = kCommonNames;
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}

// Control numbers have a meaning only within their dialog: 1030 is a button in dialog 102 and an
// interrupt list in dialog 105. AllowConflicts defaults to 0 for the analog cards and to 1 for the
// digital ones.
const DefaultCase kDefaultCases[] = {
    {110,
     102,
     "Halvern TRB620/621/622 Analog Input Card Setup",
     {{1029, "0x300"}, {1002, "IRQ5"}},
     {1004, 1030, 1033},
     {{"AllowConflicts", 0},
      {"BaseAddress", 0x300},
      {"BoardID", 110},
      {"Interrupt", 5},
      {"IoPortCount", 16},
      {"ChanConfig", 0},
      {"TimerClock", 1},
      {"DMA", 3},
      {"CJCChannel", kNoCjc},
      {"NumExpChan", 0}},
     Names({"Interrupt", "DMA", "TimerClock", "CJCChannel", "ChanConfig", "NumExpChan"}),
     "TRB-622 I/O=300H"},
    {55,
     102,
     "Halvern TRB620/621/622 Analog Input Card Setup",
     {{1029, "0x300"}, {1002, "IRQ5"}},
     {1004, 1030, 1033},
     {{"BoardID", 55}, {"IoPortCount", 16}},
     Names({"Interrupt", "DMA", "TimerClock", "CJCChannel", "ChanConfig", "NumExpChan"}),
     "TRB-620 I/O=300H"},
    {177,
     111,
     "Halvern TRB623 Analog I/O Card Setup",
     {{1059, "0x300"}, {1060, "IRQ5"}, {1069, "0-5V"}},
     {1061, 1063, 1066, 1074},
     {{"AllowConflicts", 0},
      {"BaseAddress", 0x300},
      {"BoardID", 177},
      {"Interrupt", 5},
      {"IoPortCount", 22},
      {"ChanConfig", 0},
      {"TimerClock", 1},
      {"DMA", 3},
      {"CJCChannel", kNoCjc},
      {"NumExpChan", 0}},
     Names({"Interrupt", "DMA", "TimerClock", "CJCChannel", "ChanConfig", "AoSettings",
            "AOSettings 0", "NumExpChan"}),
     "TRB-623 I/O=300H"},
    {147,
     110,
     "Halvern TRB-610 Analog Output Card",
     {{1053, "0x300"}, {1055, "0-5V"}, {1056, "0-5V"}},
     {},
     {{"AllowConflicts", 0},
      {"BaseAddress", 0x300},
      {"BoardID", 147},
      {"IoPortCount", 8},
      {"SyncAO", 0}},
     Names({"SyncAO", "AoSettings"}),
     "TRB-610 I/O=300H"},
    {148,
     103,
     "Halvern TRB-630 Digital I/O and Counter Card",
     {{1014, "0x300"}, {1015, "IRQ5"}, {1016, "IN"}, {1017, "IN"}, {1018, "IN"}, {1019, "IN"}},
     {},
     {{"AllowConflicts", 1},
      {"BaseAddress", 0x300},
      {"BoardID", 148},
      {"Interrupt", 5},
      {"IoPortCount", 8}},
     Names({"Interrupt", "DigPortCfg"}),
     "TRB-630 I/O=300H"},
    {56,
     105,
     "Halvern TRB-640 Digital I/O Card",
     {{1021, "0x300"},
      {1022, "IRQ5"},
      {1030, "IRQ7"},
      {1024, "IN"},
      {1025, "IN"},
      {1026, "IN"},
      {1027, "IN"},
      {1028, "IN"},
      {1029, "IN"}},
     {},
     {{"AllowConflicts", 1},
      {"BaseAddress", 0x300},
      {"BoardID", 56},
      {"Interrupt", 5},
      {"Interrupt1", 7},
      {"IoPortCount", 16}},
     Names({"Interrupt", "Interrupt1", "DigPortCfg"}),
     "TRB-640 I/O=300H"},
    {127,
     108,
     "Halvern TRB-650 Digital I/O Card",
     {{1036, "0x300"}, {1037, "IRQ5"}},
     {},
     {{"AllowConflicts", 1},
      {"BaseAddress", 0x300},
      {"BoardID", 127},
      {"Interrupt", 5},
      {"IoPortCount", 4}},
     Names({"Interrupt"}),
     "TRB-650 I/O=300H"},
    {90,
     109,
     "Halvern TRB-660 Digital I/O Card",
     {{1039, "0x300"}, {1040, "IRQ5"}},
     {},
     {{"AllowConflicts", 1},
      {"BaseAddress", 0x300},
      {"BoardID", 90},
      {"Interrupt", 5},
      {"IoPortCount", 4}},
     Names({"Interrupt"}),
     "TRB-660 I/O=300H"},
};

// Joins the registry and dialog host set-up of ConfigDialogTest with a table row per test, so that
// TEST_P bodies can use both host_ and GetParam().
class DefaultsTest : public ConfigDialogTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultsTest, ShowsTheCardsDefaultsAndOkWritesThem) {
  const DefaultCase& c = GetParam();
  // Expect only queues the script. It runs inside the DeviceConfig call below, when the dialog
  // opens, so the checks on what is shown happen before OK writes the key.
  host_.Expect(c.dialog, [&](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.Title(), c.title);
    for (const auto& [id, text] : c.shown) EXPECT_EQ(d.SelectedText(id), text) << "list " << id;
    for (int id : c.checked) EXPECT_TRUE(d.Checked(id)) << "button " << id;
    EXPECT_TRUE(d.Click(IDOK));
  });
  EXPECT_EQ(DeviceConfig(4, c.board_id, nullptr), 0);

  EXPECT_THAT(ValueNames(4), UnorderedElementsAreArray(c.names));
  // The registry is read after DeviceConfig has returned, so these are the values that OK stored
  // and not the state of the controls.
  for (const auto& [name, value] : c.dwords) EXPECT_EQ(Dword(4, name.c_str()), value) << name;
  EXPECT_EQ(Text(4, "DeviceName"), c.device_name);
  EXPECT_EQ(Text(4, "DriverName"), "QELTRB.dll");
  EXPECT_EQ(Text(4, "KernelKey"), "QELTRBS");
  // The kernel driver's service entry was made sure of.
  HKEY service = nullptr;
  // The device keys lie below this root, which is also the driver's service entry. The open must
  // succeed before the handle is used, hence ASSERT.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, qel::kDeviceKeyRoot, 0, KEY_READ, &service),
            ERROR_SUCCESS);
  // size is both input and output: it tells RegQueryValueExA how large the buffer is, and has to
  // be set before the call.
  DWORD start = 0, size = sizeof(start);
  EXPECT_EQ(
      RegQueryValueExA(service, "Start", nullptr, nullptr, reinterpret_cast<BYTE*>(&start), &size),
      ERROR_SUCCESS);
  // Start type 2 is the Windows setting for a service that starts automatically with the system.
  EXPECT_EQ(start, 2u);
  RegCloseKey(service);
}

INSTANTIATE_TEST_SUITE_P(EveryCard, DefaultsTest, ::testing::ValuesIn(kDefaultCases),
                         [](const auto& info) {
                           // Test names must be unique and consist of letters, digits and
                           // underscores, so a second row with the same board ID would need a
                           // different naming scheme.
                           return "Board" + std::to_string(info.param.board_id);
                         });

// Covers the binary values that the table of defaults checks by name only. The scripts are queued
// first and used in the order in which the dialogs open: 110 for board 147, 111 for 177, 105 for
// 56 and 103 for 148. Reordering the calls means reordering the scripts.
TEST_F(ConfigDialogTest, DefaultBinaryValuesOfTheOutputAndDigitalCards) {
  host_.Expect(110, [](platform::ScriptedDialog& d) { d.Click(IDOK); });
  host_.Expect(111, [](platform::ScriptedDialog& d) { d.Click(IDOK); });
  host_.Expect(105, [](platform::ScriptedDialog& d) { d.Click(IDOK); });
  host_.Expect(103, [](platform::ScriptedDialog& d) { d.Click(IDOK); });
  ASSERT_EQ(DeviceConfig(1, 147, nullptr), 0);
  ASSERT_EQ(DeviceConfig(2, 177, nullptr), 0);
  ASSERT_EQ(DeviceConfig(3, 56, nullptr), 0);
  ASSERT_EQ(DeviceConfig(4, 148, nullptr), 0);

  auto ao = AoSettings(1);
  ASSERT_TRUE(ao);
  for (const auto& block : *ao) {
    EXPECT_EQ(block.reference, 0);
    EXPECT_EQ(block.voltage_high, 5.0f);
    EXPECT_EQ(block.voltage_low, 0.0f);
    EXPECT_EQ(block.current_high, 0.0f);
    EXPECT_EQ(block.current_low, 0.0f);
  }
  ao = AoSettings(2);
  ASSERT_TRUE(ao);
  EXPECT_EQ((*ao)[0].voltage_high, 5.0f);
  EXPECT_EQ((*ao)[1].voltage_high, 0.0f) << "only the TRB-623's first block has defaults";
  // Three fields of six characters each, right-aligned: the reference, the high voltage and the
  // low voltage. This text repeats the first block of the binary AoSettings value.
  EXPECT_EQ(Text(2, "AOSettings 0"), "     0     5     0");
  // Each port takes a 16-bit value, so the TRB-640's six ports fill 12 bytes and the TRB-630's
  // three fill 6. Zero is what an IN port stores.
  EXPECT_EQ(Value(3, "DigPortCfg"), std::vector<BYTE>(12, 0));
  EXPECT_EQ(Value(4, "DigPortCfg"), std::vector<BYTE>(6, 0));
}

// --- Stored settings: shown, and written back unchanged by OK -------------------------------

struct StoredCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  qel::DeviceSettings stored;
  // Expected text by control number, for lists and edit fields alike. An empty text for a list
  // means that nothing is selected in it.
  std::map<int, std::string> shown;
  std::vector<int> checked;
};

// Builds a stored record for a digital card. Ports that are not given stay 0, and the caller must
// not pass more ports than DigPortCfg has entries. The port count is 8 for each board, even where
// the card's default is 16 or 4, so a record written back unchanged also shows that OK keeps the
// stored count.
qel::DeviceSettings Digital(std::uint32_t board, std::uint32_t base, std::uint32_t irq,
                            std::uint32_t irq1, std::vector<std::uint16_t> ports) {
  qel::DeviceSettings s{};
  s.board_id = board;
  s.base_address = base;
  s.interrupt = irq;
  s.interrupt1 = irq1;
  s.io_port_count = 8;
  s.allow_conflicts = 1;
  for (std::size_t i = 0; i < ports.size(); ++i) s.DigPortCfg[i] = ports[i];
  return s;
}

// The initialisers for a and b give the reference first, then a member that is 0 in each row here,
// then voltage high and low, then current high and low. {0, 0, 0, 0, 20, 4} is therefore the
// 4mA-20mA entry.
qel::DeviceSettings Trb610(std::uint32_t sync, qel::AoChannelSettings a, qel::AoChannelSettings b) {
  qel::DeviceSettings s{};
  s.board_id = 147;
  s.base_address = 0x2f8;
  s.io_port_count = 8;
  s.SyncAO = sync;
  s.ao[0] = a;
  s.ao[1] = b;
  return s;
}

// Starts from the common analog input record and sets what differs for this card. ChanConfig
// 0xFFFF is the differential mode, so the rows built with it can expect the differential button to
// be checked, not the default one.
qel::DeviceSettings Trb623(std::uint16_t reference, float high, float low) {
  qel::DeviceSettings s = AnalogInputSettings(177);
  s.ChanConfig = 0xFFFF;
  s.io_port_count = 22;
  s.ao[0] = {reference, 0, high, low, 0, 0};
  return s;
}

// The rows pick values away from the defaults, so a dialog that ignored the record would show
// something else. A reference of 1 turns the voltage into a VREF entry: 7.5/-7.5 shows "+/-VREF"
// with "7.5" in the edit, and 10/0 shows "0-VREF" with "10.0". The pair 3/1 matches no list entry
// and leaves the list without a selection.
const StoredCase kStoredCases[] = {
    {"Trb621", AnalogInputSettings(109), {{1029, "0x220"}, {1002, "IRQ3"}}, {1004, 1031, 1032}},
    {"Trb623Internal10V", Trb623(0, 10, 0), {{1059, "0x220"}, {1069, "0-10V"}}, {1062, 1074}},
    {"Trb623External", Trb623(1, 10, -10), {{1069, ""}}, {1075}},
    {"Trb610Ranges",
     Trb610(1, {0, 0, 2.5f, -2.5f, 0, 0}, {0, 0, 0, 0, 20, 4}),
     {{1053, "0x2f8"}, {1055, "+/-2.5V"}, {1056, "4mA-20mA"}, {1058, ""}},
     {1054}},
    {"Trb610Vref",
     Trb610(0, {1, 0, 7.5f, -7.5f, 0, 0}, {1, 0, 10, 0, 0, 0}),
     {{1055, "+/-VREF"}, {1056, "0-VREF"}, {1058, "7.5"}, {1059, "10.0"}},
     {}},
    {"Trb610Unrecognised",
     Trb610(0, {0, 0, 3, 1, 0, 0}, {0, 0, 10, -10, 0, 0}),
     {{1055, ""}, {1056, "+/-10V"}},
     {}},
    {"Trb630SplitPortC",
     Digital(148, 0x3f8, 15, 0, {1, 0, 4}),
     {{1014, "0x3f8"}, {1015, "IRQ15"}, {1016, "OUT"}, {1017, "IN"}, {1018, "OUT"}, {1019, "IN"}},
     {}},
    {"Trb630Disabled",
     Digital(148, 0x200, 0, 0, {0, 1, 3}),
     {{1015, "Disabled"}, {1017, "OUT"}, {1018, "IN"}, {1019, "OUT"}},
     {}},
    {"Trb640",
     Digital(56, 0x3f0, 0, 3, {1, 0, 1, 0, 1, 1}),
     {{1021, "0x3f0"},
      {1022, "Disabled"},
      {1030, "IRQ3"},
      {1024, "OUT"},
      {1025, "IN"},
      {1026, "OUT"},
      {1027, "IN"},
      {1028, "OUT"},
      {1029, "OUT"}},
     {}},
    {"Trb650", Digital(127, 0x304, 7, 0, {}), {{1036, "0x304"}, {1037, "IRQ7"}}, {}},
    {"Trb660", Digital(90, 0x3fc, 0, 0, {}), {{1039, "0x3fc"}, {1040, "Disabled"}}, {}},
};

class StoredTest : public ConfigDialogTest, public ::testing::WithParamInterface<StoredCase> {};

// Maps a board ID to its dialog for the stored rows. Board 90 is handled by the default branch,
// and so would be a board not listed here, so a row for a new card needs its own case.
int DialogOf(std::uint32_t board) {
  switch (board) {
    case 55:
    case 109:
    case 110:
      return 102;
    case 177:
      return 111;
    case 147:
      return 110;
    case 148:
      return 103;
    case 56:
      return 105;
    case 127:
      return 108;
    default:
      return 109;
  }
}

TEST_P(StoredTest, ShowsTheStoredSettingsAndOkWritesThemBackUnchanged) {
  const StoredCase& c = GetParam();
  Store(6, c.stored);
  // Taken after Store and before the dialog opens, so that the comparison below sees only what OK
  // changed.
  const std::string before = hive_.Text();
  host_.Expect(DialogOf(c.stored.board_id), [&](platform::ScriptedDialog& d) {
    for (const auto& [id, text] : c.shown) {
      // The map does not say which kind of control a number is, so a control without list items is
      // treated as an edit field and its plain text is compared.
      if (d.Items(id).empty()) {
        EXPECT_EQ(d.Text(id), text) << "edit " << id;
      } else {
        EXPECT_EQ(d.SelectedText(id), text) << "list " << id;
      }
    }
    for (int id : c.checked) EXPECT_TRUE(d.Checked(id)) << "button " << id;
    d.Click(IDOK);
  });
  // The board ID given matters only for defaults.
  EXPECT_EQ(DeviceConfig(6, static_cast<std::int32_t>(c.stored.board_id), nullptr), 0);
  // Only the TRB-610 rows have control 1055, and an empty text there marks the row with the
  // unrecognised range. For it the test checks just that the stored 3 V survived, not the whole
  // text.
  if (c.shown.count(1055) && c.shown.at(1055).empty()) {
    // An unrecognised range is not selected and stays as stored.
    EXPECT_EQ(Block(6, 0).voltage_high, 3.0f);
  } else {
    // Compares the hive text from this device's key to the end of the file, because opening the
    // dialog may add or change entries before it. If the key were absent, find would return npos
    // and substr would throw std::out_of_range, which also fails the test.
    EXPECT_EQ(hive_.Text().substr(hive_.Text().find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet"
                                                    "\\Services\\QELTRBS\\Device006]")),
              before.substr(before.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet"
                                        "\\Services\\QELTRBS\\Device006]")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, StoredTest, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Common behaviour
// ------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, BoardWithoutDialogShowsNothing) {
  // Board 57 has no dialog. The result must be 24, distinct from the 0 of a dialog that was shown
  // and the -1 of one that could not be.
  EXPECT_EQ(DeviceConfig(2, 57, nullptr), 24);
  // The current device number is set even though no dialog opens, so callers see it change on this
  // path too.
  EXPECT_EQ(qel::CurrentDeviceNumber, 2u);
  EXPECT_TRUE(host_.opened().empty());
  EXPECT_FALSE(DeviceKeyExists(2));
}

TEST_F(ConfigDialogTest, NoDialogHostMeansTheDialogFailed) {
  // Makes the host refuse to show dialogs. The card does have a dialog, so this path returns -1
  // and leaves the registry without a key for the device.
  host_.set_can_show(false);
  EXPECT_EQ(DeviceConfig(0, 90, nullptr), -1);
  EXPECT_FALSE(DeviceKeyExists(0));
}

// Compares the whole hive text, so even a rewrite of equal values in another form would be
// noticed. Cancel returns 0 just as OK does, so a caller cannot tell them apart by the result.
TEST_F(ConfigDialogTest, CancelAfterChangingEveryControlWritesNothing) {
  Store(1, AnalogInputSettings(55));
  const std::string before = hive_.Text();
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    d.SelectText(1029, "0x310");
    d.SelectText(1002, "IRQ7");
    d.Click(1005);
    d.Click(1030);
    d.Click(1033);
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(DeviceConfig(1, 55, nullptr), 0);
  EXPECT_EQ(hive_.Text(), before);

  // The close box is Cancel too, also without anything stored.
  host_.Expect(108, [](platform::ScriptedDialog& d) {
    d.SelectText(1036, "0x304");
    EXPECT_TRUE(d.Close());
  });
  EXPECT_EQ(DeviceConfig(3, 127, nullptr), 0);
  EXPECT_FALSE(DeviceKeyExists(3));
}

TEST_F(ConfigDialogTest, Trb620OkStoresEveryControl) {
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.SelectText(1029, "0x3f0"));
    EXPECT_TRUE(d.SelectText(1002, "IRQ7"));
    // Each button here is the partner of one that is checked by default: 1005 replaces 1004, 1031
    // replaces 1030 and 1032 replaces 1033. The stored values follow: ChanConfig goes from 0 to
    // 0xFFFF, TimerClock from 1 to 10 and DMA from 3 to 1.
    EXPECT_TRUE(d.Click(1005));
    EXPECT_TRUE(d.Click(1031));
    EXPECT_TRUE(d.Click(1032));
    // The two channel mode buttons exclude each other, so clicking 1005 must have cleared 1004.
    EXPECT_FALSE(d.Checked(1004));
    d.Click(IDOK);
  });
  EXPECT_EQ(DeviceConfig(0, 109, nullptr), 0);
  EXPECT_EQ(Dword(0, "BaseAddress"), 0x3f0u);
  EXPECT_EQ(Dword(0, "Interrupt"), 7u);
  EXPECT_EQ(Dword(0, "ChanConfig"), 0xFFFFu);
  EXPECT_EQ(Dword(0, "TimerClock"), 10u);
  EXPECT_EQ(Dword(0, "DMA"), 1u);
  EXPECT_EQ(Dword(0, "BoardID"), 109u);
}

TEST_F(ConfigDialogTest, ListsTooltipsAndLabels) {
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    const auto bases = d.Items(1029);
    // 64 entries in steps of 0x10 from 0 end at 63 * 16 = 1008, which is 0x3f0. A failed ASSERT
    // inside a script leaves only the script's function, not the test around it.
    ASSERT_EQ(bases.size(), 64u);
    EXPECT_EQ(bases.front(), "0x0");
    EXPECT_EQ(bases[1], "0x10");
    EXPECT_EQ(bases.back(), "0x3f0");
    EXPECT_THAT(d.Items(1002), ElementsAre("IRQ2", "IRQ3", "IRQ4", "IRQ5", "IRQ6", "IRQ7"));
    EXPECT_EQ(d.Text(1031), "10 Mhz");
    EXPECT_EQ(d.Text(3), "&Options...");
    EXPECT_EQ(d.Tooltip(1029), "Base IO port address");
    EXPECT_EQ(d.Tooltip(1005), "Set AI channel mode to 8 differential");
    EXPECT_EQ(d.Tooltip(3), "Daughter card and other settings");
    EXPECT_EQ(d.Tooltip(IDCANCEL), "Exit without saving");
    d.Click(IDCANCEL);
  });
  host_.Expect(110, [](platform::ScriptedDialog& d) {
    const auto bases = d.Items(1053);
    // This list starts at 0x200 and steps by 8, so 64 entries end at 0x200 + 63 * 8 = 0x3f8.
    ASSERT_EQ(bases.size(), 64u);
    EXPECT_EQ(bases.front(), "0x200");
    EXPECT_EQ(bases.back(), "0x3f8");
    EXPECT_THAT(d.Items(1055), ElementsAre("+/-10V", "+/-5V", "+/-2.5V", "+/-VREF", "0-10V", "0-5V",
                                           "0-VREF", "4mA-20mA"));
    EXPECT_EQ(d.Tooltip(1059), "External reference voltage value for channel 1");
    EXPECT_EQ(d.Tooltip(IDCANCEL), "Exit without saving the changes");
    d.Click(IDCANCEL);
  });
  host_.Expect(103, [](platform::ScriptedDialog& d) {
    EXPECT_THAT(d.Items(1015),
                ElementsAre("IRQ5", "IRQ9", "IRQ10", "IRQ11", "IRQ12", "IRQ15", "Disabled"));
    EXPECT_THAT(d.Items(1018), ElementsAre("IN", "OUT"));
    EXPECT_EQ(d.Tooltip(1019), "PortC 4-7 bit input/output settings");
    EXPECT_EQ(d.Tooltip(IDOK), "") << "the TRB-630's buttons have no tips";
    d.Click(IDCANCEL);
  });
  host_.Expect(108, [](platform::ScriptedDialog& d) {
    const auto bases = d.Items(1036);
    // Steps of 4 from 0: the last of 256 entries is 255 * 4 = 1020, or 0x3fc.
    ASSERT_EQ(bases.size(), 256u);
    EXPECT_EQ(bases[1], "0x4");
    EXPECT_EQ(bases.back(), "0x3fc");
    EXPECT_THAT(d.Items(1037),
                ElementsAre("IRQ2", "IRQ3", "IRQ4", "IRQ5", "IRQ6", "IRQ7", "Disabled"));
    d.Click(IDCANCEL);
  });
  host_.Expect(109, [](platform::ScriptedDialog& d) {
    const auto bases = d.Items(1039);
    ASSERT_EQ(bases.size(), 128u);
    EXPECT_EQ(bases.front(), "0x200");
    EXPECT_EQ(d.Tooltip(1041), "Read the help file");
    d.Click(IDCANCEL);
  });
  // The calls follow the order of the scripts above: 102, 110, 103, 108 and 109. They can share
  // device 0 because each script ends in Cancel, so no call leaves a record for the next one to
  // show.
  DeviceConfig(0, 55, nullptr);
  DeviceConfig(0, 147, nullptr);
  DeviceConfig(0, 148, nullptr);
  DeviceConfig(0, 127, nullptr);
  DeviceConfig(0, 90, nullptr);
}

TEST_F(ConfigDialogTest, AboutBoxAndHelp) {
  host_.Expect(105, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.Click(1023));  // Help: no action
    EXPECT_TRUE(d.IsOpen());
    // Opens the About box, dialog 101, while the card's dialog is still running. Its script,
    // queued below, runs inside this click, and the card's dialog must still be open afterwards.
    EXPECT_TRUE(d.Click(1013));
    EXPECT_TRUE(d.IsOpen());
    d.Click(IDCANCEL);
  });
  host_.Expect(101, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.Title(), "About Halvern TRB DAS card driver");
    EXPECT_EQ(d.Text(IDOK), "&OK");
    d.Click(IDOK);
  });
  EXPECT_EQ(DeviceConfig(0, 56, nullptr), 0);
  EXPECT_THAT(host_.opened(), ElementsAre(105, 101));
}

TEST_F(ConfigDialogTest, BaseAddressOutsideTheListStoresZero) {
  qel::DeviceSettings s = AnalogInputSettings(55);
  s.base_address = 0x304;
  Store(2, s);
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    // 0x304 is not a multiple of 0x10, so this list has no entry for it and nothing is selected.
    // OK then reads an empty text and stores 0, not the old address.
    EXPECT_EQ(d.Selection(1029), -1);
    d.Click(IDOK);
  });
  DeviceConfig(2, 55, nullptr);
  EXPECT_EQ(Dword(2, "BaseAddress"), 0u) << "the empty text's value";

  // The TRB-650's list steps by 4 and has it.
  host_.Expect(108, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.SelectText(1036, "0x304"));
    d.Click(IDOK);
  });
  DeviceConfig(3, 127, nullptr);
  EXPECT_EQ(Dword(3, "BaseAddress"), 0x304u);
}

TEST_F(ConfigDialogTest, InterruptOutsideTheListKeepsTheStoredValue) {
  Store(5, Digital(148, 0x300, 3, 0, {0, 0, 0}));
  host_.Expect(103, [](platform::ScriptedDialog& d) {
    // The TRB-630's list has no IRQ3, so nothing is selected. Unlike the base address, an
    // interrupt without a selection leaves the stored number as it was.
    EXPECT_EQ(d.Selection(1015), -1);
    d.Click(IDOK);
  });
  DeviceConfig(5, 148, nullptr);
  EXPECT_EQ(Dword(5, "Interrupt"), 3u);
}

TEST_F(ConfigDialogTest, StoredRecordOfAnotherCardGivesTheDefaults) {
  // Device 1 was a TRB-640; configuring it as a TRB-620 must not write the
  // TRB-640's record back.
  Store(1, Digital(56, 0x200, 3, 4, {1, 1, 1, 1, 1, 1}));
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.SelectedText(1029), "0x300");
    d.Click(IDOK);
  });
  DeviceConfig(1, 55, nullptr);
  EXPECT_EQ(Dword(1, "BoardID"), 55u);
  // The stored TRB-640 record held 8 here, so 16 shows that the count came from the TRB-620's
  // defaults.
  EXPECT_EQ(Dword(1, "IoPortCount"), 16u);
  // The old card's port settings must be gone from the key, not merely ignored.
  EXPECT_FALSE(Value(1, "DigPortCfg"));
}

// The expansion dialog, 107, offers as many channels as the mode now chosen in its parent: 8 after
// the differential button and 16 after the single-ended one. The parent is cancelled and never
// stores anything, so the mode must come from the open dialog and not from the registry.
TEST_F(ConfigDialogTest, Trb620ChannelModeReachesTheExpansionDialogAtOnce) {
  host_.Expect(102, [](platform::ScriptedDialog& d) {
    d.Click(1005);
    d.Click(3);
    d.Click(1004);
    d.Click(3);
    d.Click(IDCANCEL);
  });
  host_.Expect(107, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.Items(1035).size(), 8u);
    d.Click(IDCANCEL);
  });
  host_.Expect(107, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.Items(1035).size(), 16u);
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 55, nullptr);
}

// --- TRB-623
// --------------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, Trb623ReferenceButtonsAndRange) {
  host_.Expect(111, [](platform::ScriptedDialog& d) {
    EXPECT_TRUE(d.Enabled(1069));
    EXPECT_TRUE(d.SelectText(1069, "0-10V"));
    // Choosing the external reference disables the range list, and going back enables it again.
    // The 0-10V chosen before must survive the round trip, which the stored 10 and 0 confirm
    // below.
    EXPECT_TRUE(d.Click(1075));
    EXPECT_FALSE(d.Enabled(1069));
    EXPECT_TRUE(d.Click(1074));
    EXPECT_TRUE(d.Enabled(1069));
    EXPECT_EQ(d.Tooltip(1075), "Set AO Voltage Reference Mode to External");
    EXPECT_EQ(d.Tooltip(1076), "") << "Options has no tip on the TRB-623";
    d.Click(IDOK);
  });
  DeviceConfig(0, 177, nullptr);
  auto ao = AoSettings(0);
  ASSERT_TRUE(ao);
  EXPECT_EQ((*ao)[0].reference, 0);
  EXPECT_EQ((*ao)[0].voltage_high, 10.0f);
  EXPECT_EQ((*ao)[0].voltage_low, 0.0f);
  EXPECT_EQ(Text(0, "AOSettings 0"), "     0    10     0");

  // External stores +/-10 V whatever the list shows.
  host_.Expect(111, [](platform::ScriptedDialog& d) {
    // Chooses a range first and the external reference second, so that a dialog which still used
    // the list would store 5 and 0.
    d.SelectText(1069, "0-5V");
    d.Click(1075);
    d.Click(IDOK);
  });
  DeviceConfig(0, 177, nullptr);
  EXPECT_EQ(Block(0, 0).reference, 1);
  EXPECT_EQ(Block(0, 0).voltage_high, 10.0f);
  EXPECT_EQ(Block(0, 0).voltage_low, -10.0f);
  EXPECT_EQ(Text(0, "AOSettings 0"), "     1    10   -10");
}

// --- TRB-610
// --------------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, Trb610RangeSelectionEnablesTheVrefEdit) {
  host_.Expect(110, [](platform::ScriptedDialog& d) {
    EXPECT_FALSE(d.Enabled(1058));
    d.SelectText(1055, "+/-VREF");
    EXPECT_TRUE(d.Enabled(1058));
    d.SelectText(1055, "0-10V");
    EXPECT_FALSE(d.Enabled(1058));
    d.SelectText(1056, "0-VREF");
    EXPECT_TRUE(d.Enabled(1059));
    // Each list controls its own edit field, 1055 with 1058 and 1056 with 1059. Choosing VREF for
    // the second channel must not enable the first one's field.
    EXPECT_FALSE(d.Enabled(1058));
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 147, nullptr);
}

// One text typed as VREF. The last three members are compared only when the text is accepted: low
// is 0 for "0-VREF" and the negated voltage for "+/-VREF".
struct VrefCase {
  const char* entry;
  const char* text;
  bool accepted;
  std::uint16_t reference;
  float high, low;
};

// VREF must be above 0 and at most 10, so "10" passes while "0" and "10.5" do not. "nan" has its
// own row because comparisons with NaN are false: a check written as "refuse if below or above"
// would let it through.
TEST_F(ConfigDialogTest, Trb610VrefIsCheckedAtOk) {
  const VrefCase cases[] = {
      {"0-VREF", "10", true, 1, 10, 0},    {"+/-VREF", "2.5", true, 1, 2.5f, -2.5f},
      {"0-VREF", "0.1", true, 1, 0.1f, 0}, {"0-VREF", "10.5", false, 0, 0, 0},
      {"0-VREF", "0", false, 0, 0, 0},     {"+/-VREF", "-3", false, 0, 0, 0},
      {"+/-VREF", "abc", false, 0, 0, 0},  {"0-VREF", "", false, 0, 0, 0},
      {"0-VREF", "nan", false, 0, 0, 0},
  };
  for (const VrefCase& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " with \"" + c.text + "\"");
    qel::CurrentDeviceNumber = 9;
    // Removes what the previous row stored, so each row starts from the card's defaults.
    qel::DeleteKeyTree(HKEY_LOCAL_MACHINE, DeviceKey(9).c_str());
    // Message boxes accumulate over the whole loop, so each row compares with the count at its own
    // start and not with zero.
    const std::size_t boxes = host_.message_boxes().size();
    host_.Expect(110, [&](platform::ScriptedDialog& d) {
      // Switches synchronous output on. It is checked as SyncAO after both outcomes, to show that
      // a refusal does not lose the other settings.
      d.Click(1054);
      d.SelectText(1055, c.entry);
      d.Type(1058, c.text);
      d.Click(IDOK);
      EXPECT_EQ(d.IsOpen(), !c.accepted);
      if (d.IsOpen()) {
        // Corrected, the next OK reads everything again.
        d.Type(1058, "5");
        d.Click(IDOK);
        EXPECT_FALSE(d.IsOpen());
      }
    });
    DeviceConfig(9, 147, nullptr);
    if (c.accepted) {
      EXPECT_EQ(host_.message_boxes().size(), boxes);
      auto ao = AoSettings(9);
      ASSERT_TRUE(ao);
      EXPECT_EQ((*ao)[0].reference, c.reference);
      EXPECT_FLOAT_EQ((*ao)[0].voltage_high, c.high);
      EXPECT_FLOAT_EQ((*ao)[0].voltage_low, c.low);
      EXPECT_EQ((*ao)[0].current_high, 0.0f);
    } else {
      ASSERT_EQ(host_.message_boxes().size(), boxes + 1);
      const auto& box = host_.message_boxes().back();
      EXPECT_EQ(box.text, "VREF must greater than 0 and less or equal to 10");
      EXPECT_EQ(box.caption, "Error");
      // The type also carries the button flags, so the mask keeps only the icon bits before
      // comparing.
      EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONINFORMATION);
      EXPECT_EQ(box.owner_template_id, 110);
      EXPECT_EQ(Block(9, 0).voltage_high, 5.0f) << "written after the correction";
    }
    EXPECT_EQ(Dword(9, "SyncAO"), 1u);
  }
}

// The first channel is valid and only the second is refused, and the user then cancels. The key
// must not exist at all: nothing may be written before both channels have passed the check.
TEST_F(ConfigDialogTest, Trb610RefusedVrefWritesNothing) {
  host_.Expect(110, [](platform::ScriptedDialog& d) {
    d.SelectText(1056, "+/-VREF");
    d.Type(1059, "11");
    d.Click(IDOK);
    EXPECT_TRUE(d.IsOpen());
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 147, nullptr);
  EXPECT_FALSE(DeviceKeyExists(0));
}

TEST_F(ConfigDialogTest, Trb610VrefAndCurrentLoopReopen) {
  host_.Expect(110, [](platform::ScriptedDialog& d) {
    d.SelectText(1055, "0-VREF");
    d.Type(1058, "10");
    d.SelectText(1056, "4mA-20mA");
    d.Click(IDOK);
  });
  // This script is for the second DeviceConfig call at the end of the test, which opens the dialog
  // on what the first one stored. The typed "10" comes back as "10.0", because the field is filled
  // from the stored number.
  host_.Expect(110, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.SelectedText(1055), "0-VREF");
    EXPECT_TRUE(d.Enabled(1058));
    EXPECT_EQ(d.Text(1058), "10.0");
    EXPECT_EQ(d.SelectedText(1056), "4mA-20mA");
    EXPECT_FALSE(d.Enabled(1059));
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 147, nullptr);
  auto ao = AoSettings(0);
  ASSERT_TRUE(ao);
  // A current loop channel stores its range in the current members, 20 and 4, and sets the
  // reference and both voltages to 0.
  EXPECT_EQ((*ao)[1].reference, 0);
  EXPECT_EQ((*ao)[1].voltage_high, 0.0f);
  EXPECT_EQ((*ao)[1].voltage_low, 0.0f);
  EXPECT_EQ((*ao)[1].current_high, 20.0f);
  EXPECT_EQ((*ao)[1].current_low, 4.0f);
  DeviceConfig(0, 147, nullptr);
}

// --- TRB-630
// --------------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, Trb630PortCHalves) {
  // The two halves of port C share one stored code: 0 for both IN, 1 for both OUT, 3 for only the
  // upper half OUT and 4 for only the lower half OUT.
  struct {
    const char* low;
    const char* high;
    std::uint16_t code;
  } const cases[] = {{"IN", "OUT", 3}, {"OUT", "OUT", 1}, {"IN", "IN", 0}, {"OUT", "IN", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.low) + "/" + c.high);
    host_.Expect(103, [&](platform::ScriptedDialog& d) {
      d.SelectText(1015, "Disabled");
      d.SelectText(1016, "OUT");
      d.SelectText(1018, c.low);
      d.SelectText(1019, c.high);
      d.Click(IDOK);
    });
    DeviceConfig(0, 148, nullptr);
    auto ports = Value(0, "DigPortCfg");
    ASSERT_TRUE(ports);
    // Three 16-bit values, low byte first: port A is 1 for OUT, port B is 0 for IN, and the code
    // of port C is in bytes 4 and 5.
    EXPECT_EQ(*ports, (std::vector<BYTE>{1, 0, 0, 0, static_cast<BYTE>(c.code), 0}));
    EXPECT_EQ(Dword(0, "Interrupt"), 0u);
  }
  // Opening again with code 4 shows OUT and IN.
  host_.Expect(103, [](platform::ScriptedDialog& d) {
    EXPECT_EQ(d.SelectedText(1018), "OUT");
    EXPECT_EQ(d.SelectedText(1019), "IN");
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 148, nullptr);
}

// --- TRB-640
// --------------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, Trb640SameInterruptTwiceIsRefused) {
  host_.Expect(105, [](platform::ScriptedDialog& d) {
    // The first interrupt list already shows IRQ5 by default, so this one choice makes the two
    // equal. The port changed next must not reach the registry either.
    d.SelectText(1030, "IRQ5");
    d.SelectText(1027, "OUT");
    d.Click(IDOK);
    EXPECT_TRUE(d.IsOpen());
    d.Click(IDCANCEL);
  });
  DeviceConfig(0, 56, nullptr);
  ASSERT_EQ(host_.message_boxes().size(), 1u);
  EXPECT_EQ(host_.message_boxes()[0].text,
            "You cannot select the same IRQ level for PC00 and PC10");
  EXPECT_EQ(host_.message_boxes()[0].caption, "Error");
  EXPECT_EQ(host_.message_boxes()[0].type & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_FALSE(DeviceKeyExists(0));

  host_.Expect(105, [](platform::ScriptedDialog& d) {
    d.SelectText(1022, "Disabled");
    d.SelectText(1030, "Disabled");
    d.SelectText(1029, "OUT");
    d.Click(IDOK);
    EXPECT_FALSE(d.IsOpen()) << "two Disabled entries do not conflict";
  });
  DeviceConfig(0, 56, nullptr);
  EXPECT_EQ(Dword(0, "Interrupt"), 0u);
  EXPECT_EQ(Dword(0, "Interrupt1"), 0u);
  // List 1029 is the sixth port, index 5, so its 16-bit value starts at byte 10.
  EXPECT_EQ(*Value(0, "DigPortCfg"), (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

  host_.Expect(105, [](platform::ScriptedDialog& d) {
    d.SelectText(1022, "IRQ3");
    d.SelectText(1030, "IRQ3");
    d.Click(IDOK);
    ASSERT_TRUE(d.IsOpen());
    // The refusal leaves the dialog open with its choices, so changing one of the two interrupts
    // is enough for the next OK to succeed.
    d.SelectText(1030, "IRQ4");
    d.Click(IDOK);
    EXPECT_FALSE(d.IsOpen());
  });
  DeviceConfig(0, 56, nullptr);
  EXPECT_EQ(Dword(0, "Interrupt"), 3u);
  EXPECT_EQ(Dword(0, "Interrupt1"), 4u);
}

}  // namespace
}  // namespace trbtest
