// Dialog 110: the TRB-610 two-channel analog output card.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "resources/resource.h"

namespace qel {
namespace {

// Converts between the range and VREF controls of two output channels and their AoChannelSettings
// blocks. ShowSettings() fills the lists, loads the stored record or the defaults, and finds each
// block's list entry with EntryOf(); ReadChannel() goes the other way through kRanges. A list
// entry number is an index into kRanges, so the lists must be filled from that table in its order.
// Edit() only switches the VREF edits on and off, and the values reach the record in Take().
constexpr std::uint32_t kIoPortCount = 8;

// The range entries of each channel's list, what OK stores for them
// (reference mode, voltage high and low, current high and low; the "VREF"
// entries take their voltage from the channel's VREF edit), and the pair by
// which a stored block is recognised.
struct RangeEntry {
  const char* text;
  std::uint16_t reference;
  float voltage_high, voltage_low, current_high, current_low;
  float match_high, match_low;
};
constexpr RangeEntry kRanges[] = {
    {"+/-10V", 0, 10, -10, 0, 0, 10, -10},
    {"+/-5V", 0, 5, -5, 0, 0, 5, -5},
    {"+/-2.5V", 0, 2.5f, -2.5f, 0, 0, 2.5f, -2.5f},
    {"+/-VREF", 1, 0, 0, 0, 0, 12, -12},
    {"0-10V", 0, 10, 0, 0, 0, 10, 0},
    {"0-5V", 0, 5, 0, 0, 0, 5, 0},
    {"0-VREF", 1, 0, 0, 0, 0, 12, 0},
    {"4mA-20mA", 0, 0, 0, 20, 4, 20, 4},
};
// Positions of rows in kRanges; inserting or moving a row there means changing these three as
// well.
constexpr int kBipolarVref = 3;
constexpr int kUnipolarVref = 6;
constexpr int kCurrentLoop = 7;

// The external reference accepted for the VREF entries, in volts: (0, 10].
constexpr double kMaxVref = 10.0;

struct Channel {
  int range_list;
  int vref_edit;
};
// Indexed by channel number, in step with the `ao` blocks of DeviceSettings.
constexpr Channel kChannels[kAoChannels] = {
    {IDC_610_RANGE0, IDC_610_VREF0},
    {IDC_610_RANGE1, IDC_610_VREF1},
};

// CB_ERR equals neither entry, so a list with no selection counts as not using VREF.
bool UsesVref(int entry) { return entry == kBipolarVref || entry == kUnipolarVref; }

// The list entry of a stored block, -1 when none matches.
int EntryOf(const AoChannelSettings& ao) {
  // The voltage of such a block is whatever the user typed, so the table cannot identify it. The
  // low end decides instead: 5/-5 is "+/-VREF" and 5/0 is "0-VREF".
  if (ao.reference != 0) return ao.voltage_low == 0.0f ? kUnipolarVref : kBipolarVref;
  for (int i = 0; i < static_cast<int>(std::size(kRanges)); ++i) {
    const RangeEntry& r = kRanges[i];
    // A 20/4 current block has both voltages at 0, a pair no row carries, so only the last row
    // matches it. A 5/0 voltage block matches row 5, "0-5V". Exact comparison works because each
    // value in the table has an exact float form.
    if ((r.match_high == ao.current_high && r.match_low == ao.current_low) ||
        (r.match_high == ao.voltage_high && r.match_low == ao.voltage_low)) {
      return i;
    }
  }
  return -1;
}

void ShowSettings(HWND dialog, DeviceSettings* s) {
  FillBaseAddressList(dialog, IDC_610_BASE, 0x200, 0x3f8, 8);
  for (const Channel& channel : kChannels) {
    for (const RangeEntry& range : kRanges) AddListEntry(dialog, channel.range_list, range.text);
  }
  AddItemToolTip(dialog, IDC_610_BASE, "Base IO port address");
  AddItemToolTip(dialog, IDC_610_SYNC, "Set two AO channels to synchronize mode");
  AddItemToolTip(dialog, IDC_610_RANGE0, "Channel0 AO range setting");
  AddItemToolTip(dialog, IDC_610_RANGE1, "Channel1 AO range setting");
  AddItemToolTip(dialog, IDC_610_VREF0, "External reference voltage value for channel 0");
  AddItemToolTip(dialog, IDC_610_VREF1, "External reference voltage value for channel 1");
  AddItemToolTip(dialog, IDOK, "Save settings and exit");
  AddItemToolTip(dialog, IDCANCEL, "Exit without saving the changes");
  AddItemToolTip(dialog, IDC_610_HELP, "Read the help file");
  AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB card driver");

  if (!ReadStoredSettings(s, {kBoardTrb610})) {
    s->allow_conflicts = 0;
    s->base_address = 0x300;
    s->board_id = kBoardTrb610;
    s->io_port_count = kIoPortCount;
    s->SyncAO = 0;
    // Internal reference with 5 V high and 0 V low, which EntryOf() finds as "0-5V".
    for (AoChannelSettings& ao : s->ao) ao = AoChannelSettings{0, 0, 5.0f, 0.0f, 0.0f, 0.0f};
  }

  ShowBaseAddress(dialog, IDC_610_BASE, s->base_address);
  CheckDlgButton(dialog, IDC_610_SYNC, s->SyncAO != 0 ? BST_CHECKED : BST_UNCHECKED);
  for (int c = 0; c < kAoChannels; ++c) {
    const AoChannelSettings& ao = s->ao[c];
    const int entry = EntryOf(ao);
    // A block that matches no row leaves the list unselected, and ReadChannel() then keeps that
    // block as it was.
    if (entry >= 0) SelectListIndex(dialog, kChannels[c].range_list, entry);
    HWND edit = GetDlgItem(dialog, kChannels[c].vref_edit);
    // In both VREF forms voltage_high is the reference itself, so it is the number to show. Other
    // ranges have fixed voltages and nothing to type.
    if (ao.reference != 0) {
      char text[32];
      std::snprintf(text, sizeof(text), "%1.1f", static_cast<double>(ao.voltage_high));
      SetDlgItemTextA(dialog, kChannels[c].vref_edit, text);
      EnableWindow(edit, TRUE);
    } else {
      EnableWindow(edit, FALSE);
    }
  }
}

// Reads channel `c` into its output block; false (after the message) when
// its VREF is out of range.
bool ReadChannel(HWND dialog, int c, AoChannelSettings* ao) {
  const int entry = ListSelection(dialog, kChannels[c].range_list);
  if (entry == CB_ERR) return true;  // nothing selected: the block stays
  const RangeEntry& range = kRanges[entry];
  // This entry fills the current pair and zeroes the voltages; the other entries do the reverse.
  // EntryOf() depends on the unused pair being 0.
  if (entry == kCurrentLoop) {
    *ao = AoChannelSettings{0, 0, 0.0f, 0.0f, range.current_high, range.current_low};
    return true;
  }
  if (UsesVref(entry)) {
    char text[64];
    GetDlgItemTextA(dialog, kChannels[c].vref_edit, text, sizeof(text));
    const double vref = std::strtod(text, nullptr);  // not a number: 0
    // The negated test also refuses a NaN, which fails both comparisons. 0 is refused, and with it
    // text that is not a number; exactly 10 is accepted.
    if (!(vref > 0.0 && vref <= kMaxVref)) {
      MessageBoxA(dialog, "VREF must greater than 0 and less or equal to 10", "Error",
                  MB_OK | MB_ICONINFORMATION);
      return false;
    }
    // The low end records which entry was chosen: a VREF of 5 is stored as 5/-5 for "+/-VREF" and
    // 5/0 for "0-VREF".
    const float v = static_cast<float>(vref);
    *ao = AoChannelSettings{1, 0, v, entry == kBipolarVref ? -v : 0.0f, 0.0f, 0.0f};
    return true;
  }
  *ao = AoChannelSettings{0, 0, range.voltage_high, range.voltage_low, 0.0f, 0.0f};
  return true;
}

class Trb610Dialog final : public CardDialog {
 public:
  constexpr Trb610Dialog() : CardDialog(IDC_610_HELP) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override { ShowSettings(dialog, s); }

  bool Take(HWND dialog, DeviceSettings* s) override {
    s->SyncAO = IsDlgButtonChecked(dialog, IDC_610_SYNC) == BST_CHECKED ? 1 : 0;
    s->base_address = ReadBaseAddress(dialog, IDC_610_BASE);
    for (int c = 0; c < kAoChannels; ++c) {
      // Stops at the first refused channel, so one OK shows at most one message. The sync flag,
      // the base address and any earlier channel are already in `s` by then.
      if (!ReadChannel(dialog, c, &s->ao[c])) return false;
    }
    return true;
  }

  BOOL Edit(HWND dialog, int id, int code, DeviceSettings* /*s*/) override {
    if (id != IDC_610_RANGE0 && id != IDC_610_RANGE1) return FALSE;
    // The list sends other notifications too, such as CBN_DROPDOWN; only a changed selection can
    // alter whether VREF applies.
    if (code != CBN_SELCHANGE) return FALSE;
    const Channel& channel = kChannels[id == IDC_610_RANGE0 ? 0 : 1];
    EnableWindow(GetDlgItem(dialog, channel.vref_edit),
                 UsesVref(ListSelection(dialog, channel.range_list)));
    return TRUE;
  }
};

Trb610Dialog dialog610;

}  // namespace

INT_PTR CALLBACK Trb610DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog610.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
