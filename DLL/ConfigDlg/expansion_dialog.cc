// Dialog 107: the expansion boards on the A/D channels of the analog input
// cards, their gains and the cold-junction channel. Two variants share the
// template: the TRB-620/621/622 one edits its parent's working record in
// place; the TRB-623 one edits a private copy that OK copies back.
//
// The user builds a pending entry (board type, gain, board count) and
// stores it on the current channel with Add/Change. The KSB-560 (and a
// stored KSB-530) occupy the whole card: choosing the KSB-560 puts it on
// every channel at once.
#include <windows.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ConfigDlg/analog_input_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "ConfigDlg/settings_dialog.h"
#include "core/expansion_gains.h"
#include "core/settings_store.h"
#include "resources/resource.h"

namespace qel {
namespace {

// What Add/Change stores on the current channel.
struct PendingEntry {
  // Zero-based, and the index into the record's `daughters`; ChooseChannel keeps it below
  // ChannelCount().
  std::uint16_t channel;
  std::uint32_t board_type;
  std::uint16_t channel_count;
  float gain;
  std::uint16_t board_count;
};

// The differences between the two dialogs as data: ExpansionDialog asks these fields and never
// which card it serves.
struct Variant {
  bool private_copy;  // TRB-623: edits a copy of the parent's record
  const std::uint32_t* offered;
  std::size_t offered_count;
  // Pending entry of a channel without board.
  std::uint32_t default_type;
  // Used by LoadPending for an empty channel at opening only; later choices take the count stored
  // in the channel's entry.
  std::uint16_t opening_channel_count;
  bool opening_board_count_one;
  // Whether a stored KSB-530 is handled as a whole-card board.
  bool handles_ksb530;
  // Whether a change of the pending board type rebuilds the CJC list at once.
  bool cjc_follows_type;
};

// Neither list offers the KSB-530, so it can become the pending type only when a stored entry
// already has it.
constexpr std::uint32_t kOffered620[] = {kKsb550, kKsb520, kKsb510, kKsb540, kKsb560};
constexpr std::uint32_t kOffered623[] = {kKsb540, kKsb550, kKsb560};

constexpr Variant kVariant620 = {false, kOffered620, std::size(kOffered620), kKsb550, 8, false,
                                 true,  false};
constexpr Variant kVariant623 = {true,  kOffered623, std::size(kOffered623), kKsb540, 16, true,
                                 false, true};

// Per variant: the pending entry, the whole-card modes and the record.
struct ExpansionState {
  // Kept here and not in ExpansionDialog, because that object lasts for one message only.
  PendingEntry pending{};
  bool ksb560_mode = false;
  bool ksb530_mode = false;
  // Non-null only from Open to Close, which is what Editing() tests. It points either at the
  // parent's record or into the locked `copy`.
  DeviceSettings* record = nullptr;  // the record edited
  DeviceSettings* parent = nullptr;  // the parent's record (TRB-623 variant)
  HGLOBAL copy = nullptr;            // the private copy (TRB-623 variant)
};
// One static state for each variant, so two open dialogs of the same variant would write to the
// same pending entry and record.
ExpansionState state620;
ExpansionState state623;

// The CJC list entry "X (Disabled)" carries -1: no CJC channel.
constexpr LPARAM kNoCjcItem = -1;

const char* const kTakeoverNote =
    "When connecting to the KSB-560, no other expansion boards may be connected to channels 0 - "
    "7.   Pressing OK will overwrite these channels.";
const char* const kDeleteAllNote =
    "By pressing OK, expansion board connections on channels 0-7 will be deleted all at once.";

// The text is also the search key of SelectModel, so filling and selecting both have to go through
// this function. The "no board" code would come out as "KSB-540", which is why LineText tests for
// it first.
const char* ModelText(std::uint32_t type) {
  switch (type) {
    case kKsb550:
      return "KSB-550/551";
    case kKsb520:
      return "KSB-520";
    case kKsb530:
      return "KSB-530";
    case kKsb560:
      return "KSB-560";
    case kKsb510:
      return "KSB-510";
    default:
      return "KSB-540";  // also any unknown code
  }
}

// A gain of at least 0.8 shows as its integer part, a smaller one as "0.5".
void GainText(float gain, char (&text)[16]) {
  // 1.0 gives "1" and 100.0 gives "100", while 0.5, a negative value or a NaN fails the comparison
  // and gives "0.5". These are the texts SelectPendingGain searches for in the gain list.
  if (gain >= 0.8f) {
    const double whole = std::trunc(static_cast<double>(gain));
    // Converting a double beyond the range of int is undefined, so a huge or infinite gain is
    // capped first.
    std::snprintf(text, sizeof(text), "%d", whole > INT_MAX ? INT_MAX : static_cast<int>(whole));
  } else {
    std::snprintf(text, sizeof(text), "0.5");
  }
}

// Made for each message, over the variant's state.
class ExpansionDialog final : public SettingsDialog {
 public:
  ExpansionDialog(HWND dialog, const Variant& variant, ExpansionState& state)
      : SettingsDialog(IDC_EXP_HELP), dialog_(dialog), v_(variant), st_(state) {}

 private:
  BOOL Open(HWND dialog, LPARAM param) override;
  bool Editing() const override { return st_.record != nullptr; }
  bool Accept(HWND dialog) override;
  void Discard(HWND dialog) override;
  BOOL Control(HWND dialog, int id, int code) override;
  BOOL Unedited(HWND dialog, int id) override;
  void Close() override;

  DeviceSettings& record() { return *st_.record; }
  // The index is not checked. BuildCjcList reads up to channel 15 even when ChannelCount() is 8,
  // so `daughters` needs 16 entries in either mode.
  DaughterEntry& entry(int channel) { return st_.record->daughters[channel]; }
  // Differential inputs use two lines each, which leaves 8 channels; a `ChanConfig` of 0 is single
  // ended with 16.
  int ChannelCount() const { return st_.record->ChanConfig != 0 ? 8 : 16; }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  LRESULT Send(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return SendDlgItemMessageA(dialog_, id, message, wparam, lparam);
  }

  void LineText(int channel, char (&text)[64]);
  void FillLines();
  void ReplaceLine(int channel);
  void BuildCjcList();
  void BuildGainList(std::uint32_t type);
  void FillBoardTypes();
  void FillOffered();
  void SelectModel(std::uint32_t type);
  void SelectPendingGain();
  void TreatBoardCount();
  void SelectChannel(int channel);
  void LoadPending(int channel, bool at_opening);
  void ClearEntry(int channel);

  void ChooseChannel(int list);
  void ChooseBoardType();
  void Takeover(std::uint32_t previous);
  void ChooseCjc();
  void TakeGain();
  void TakeBoardCount();
  void AddChange();
  void Delete();

  HWND dialog_;
  const Variant& v_;
  ExpansionState& st_;
};

// --- Lists ------------------------------------------------------------------------------

void ExpansionDialog::LineText(int channel, char (&text)[64]) {
  // A board takes precedence over the CJC label. Channel 3 with a KSB-520 at gain 1 becomes " 3",
  // "KSB-520" and "1" with tabs between them. The disabled CJC value 0xFFFFFFFF equals no channel,
  // so no line is labelled then.
  const DaughterEntry& e = entry(channel);
  if (e.board_type != kKsbNone) {
    char gain[16];
    GainText(e.gain, gain);
    std::snprintf(text, sizeof(text), "%2d\t%s\t%s", channel, ModelText(e.board_type), gain);
  } else if (static_cast<std::uint32_t>(channel) == record().CJCChannel) {
    std::snprintf(text, sizeof(text), "%2d\t%s", channel, "CJC Channel");
  } else {
    std::snprintf(text, sizeof(text), "%2d", channel);
  }
}

void ExpansionDialog::FillLines() {
  Send(IDC_EXP_LINES, LB_RESETCONTENT);
  // The index of a line is its channel number, which ReplaceLine and ChooseChannel rely on; adding
  // a heading or leaving out a channel would break both.
  for (int i = 0; i < ChannelCount(); ++i) {
    char text[64];
    LineText(i, text);
    Send(IDC_EXP_LINES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

void ExpansionDialog::ReplaceLine(int channel) {
  char text[64];
  LineText(channel, text);
  // A list box cannot change the text of a line, so it is deleted and inserted again at the same
  // index. Deleting the selected line drops the selection, so callers select it again afterwards.
  Send(IDC_EXP_LINES, LB_DELETESTRING, static_cast<WPARAM>(channel));
  Send(IDC_EXP_LINES, LB_INSERTSTRING, static_cast<WPARAM>(channel),
       reinterpret_cast<LPARAM>(text));
}

// The channels that can carry the cold-junction sensor: empty ones and those
// of a KSB-560, among the first 10 (16 while the KSB-540, which cascades
// over 16 channels, is chosen); only channel 0 behind a KSB-560.
void ExpansionDialog::BuildCjcList() {
  Send(IDC_EXP_CJC, CB_RESETCONTENT);
  Send(IDC_EXP_CJC, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("X (Disabled)"));
  Send(IDC_EXP_CJC, CB_SETITEMDATA, 0, kNoCjcItem);

  // Reads the selection of the type list, not the pending entry, so the type has to be selected
  // before this runs. With nothing selected the shorter range of 10 applies.
  const LRESULT type_entry = Send(IDC_EXP_BOARD_TYPE, CB_GETCURSEL);
  const bool ksb540_chosen =
      type_entry != CB_ERR &&
      static_cast<std::uint32_t>(
          Send(IDC_EXP_BOARD_TYPE, CB_GETITEMDATA, static_cast<WPARAM>(type_entry))) == kKsb540;
  int candidates = ksb540_chosen ? 16 : 10;
  // Channel 1 is tested too, because ChooseCjc empties channel 0 when the sensor goes there;
  // channel 1 then still shows that a KSB-560 is present.
  if (entry(0).board_type == kKsb560 || entry(1).board_type == kKsb560) candidates = 1;
  for (int i = 0; i < candidates; ++i) {
    const std::uint32_t type = entry(i).board_type;
    if (type != kKsbNone && type != kKsb560) continue;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", i);
    const LRESULT at = Send(IDC_EXP_CJC, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The channel is kept as item data because skipped channels shift the indexes: with boards on
    // channels 0 and 1, channel 2 is entry 1, right after "X (Disabled)".
    Send(IDC_EXP_CJC, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }

  if (record().CJCChannel == kNoCjcChannel) {
    Send(IDC_EXP_CJC, CB_SETCURSEL, 0);
  } else {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", record().CJCChannel);
    // The search matches prefixes, and "1" is found before "10" because channels are added in
    // ascending order. A CJC channel that is not listed, such as 12 among 10 candidates, leaves
    // nothing selected.
    Send(IDC_EXP_CJC, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  }
}

void ExpansionDialog::BuildGainList(std::uint32_t type) {
  // Emptying the list also drops its selection, so callers select a gain afterwards. The pending
  // gain itself is not touched here.
  Send(IDC_EXP_GAIN, CB_RESETCONTENT);
  const qel::ExpansionGainList gains = qel::ExpansionGains(type);
  for (std::size_t i = 0; i < gains.count; ++i) {
    Send(IDC_EXP_GAIN, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gains.texts[i]));
  }
}

void ExpansionDialog::FillOffered() {
  Send(IDC_EXP_BOARD_TYPE, CB_RESETCONTENT);
  for (std::size_t i = 0; i < v_.offered_count; ++i) {
    const LRESULT at = Send(IDC_EXP_BOARD_TYPE, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(ModelText(v_.offered[i])));
    // The item data carries the type code that ChooseBoardType reads back; the index returned by
    // CB_ADDSTRING puts it on the right entry wherever the list placed the text.
    Send(IDC_EXP_BOARD_TYPE, CB_SETITEMDATA, static_cast<WPARAM>(at),
         static_cast<LPARAM>(v_.offered[i]));
  }
}

// A whole-card board offers only itself (and sets its mode); otherwise the
// variant's types.
void ExpansionDialog::FillBoardTypes() {
  const std::uint32_t type = st_.pending.board_type;
  // The modes are only ever set here. Open, Takeover and Delete clear them, and the disabled
  // controls are enabled again by ChooseChannel or Delete.
  const bool whole_card = type == kKsb560 || (type == kKsb530 && v_.handles_ksb530);
  if (!whole_card) {
    FillOffered();
    return;
  }
  Send(IDC_EXP_BOARD_TYPE, CB_RESETCONTENT);
  Send(IDC_EXP_BOARD_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ModelText(type)));
  Send(IDC_EXP_BOARD_TYPE, CB_SETITEMDATA, 0, static_cast<LPARAM>(type));
  if (type == kKsb560) {
    st_.ksb560_mode = true;
    EnableWindow(Item(IDC_EXP_GAIN), FALSE);
    EnableWindow(Item(IDC_EXP_CHANNEL), FALSE);
  } else {
    st_.ksb530_mode = true;
  }
}

void ExpansionDialog::SelectModel(std::uint32_t type) {
  // A type the list does not hold leaves a freshly filled list without a selection, for example a
  // stored KSB-520 in the TRB-623 variant.
  Send(IDC_EXP_BOARD_TYPE, CB_SELECTSTRING, static_cast<WPARAM>(-1),
       reinterpret_cast<LPARAM>(ModelText(type)));
}

void ExpansionDialog::SelectPendingGain() {
  char text[16];
  GainText(st_.pending.gain, text);
  // The first entry beginning with the text wins, so "1" selects the gain 1 only if that entry
  // stands before "10" or "100".
  Send(IDC_EXP_GAIN, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
}

// The board count is asked for only for the KSB-540, which cascades.
void ExpansionDialog::TreatBoardCount() {
  if (st_.pending.board_type == kKsb540) {
    EnableWindow(Item(IDC_EXP_BOARD_COUNT), TRUE);
    char text[16];
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(st_.pending.board_count));
    // Setting the text of a single-line edit control sends EN_CHANGE, so TakeBoardCount runs
    // during this call. It reads back the number just written, which is why `board_count` must be
    // right beforehand.
    SetDlgItemTextA(dialog_, IDC_EXP_BOARD_COUNT, text);
  } else {
    EnableWindow(Item(IDC_EXP_BOARD_COUNT), FALSE);
    st_.pending.board_count = 1;
  }
}

void ExpansionDialog::SelectChannel(int channel) {
  // Selecting by message sends no CBN_SELCHANGE or LBN_SELCHANGE, so this does not lead back into
  // ChooseChannel.
  Send(IDC_EXP_CHANNEL, CB_SETCURSEL, static_cast<WPARAM>(channel));
  Send(IDC_EXP_LINES, LB_SETCURSEL, static_cast<WPARAM>(channel));
}

void ExpansionDialog::LoadPending(int channel, bool at_opening) {
  const DaughterEntry& e = entry(channel);
  PendingEntry& p = st_.pending;
  p.channel = static_cast<std::uint16_t>(channel);
  if (e.board_type != kKsbNone) {
    p.board_type = e.board_type;
    p.gain = e.gain;
    p.channel_count = e.channel_count;
    p.board_count = e.board_count;
  } else {
    // An empty channel gets the variant's default type and gain 1. At opening the channel count is
    // 8 for the TRB-620/621/622 and 16 for the TRB-623.
    p.board_type = v_.default_type;
    p.gain = 1.0f;
    p.channel_count = at_opening ? v_.opening_channel_count : e.channel_count;
    p.board_count = (at_opening && v_.opening_board_count_one) ? 1 : e.board_count;
  }
}

void ExpansionDialog::ClearEntry(int channel) {
  entry(channel) = DaughterEntry{kKsbNone, 0, 0, 1.0f, 0, 0};
}

// --- Opening -------------------------------------------------------------------------------

BOOL ExpansionDialog::Open(HWND /*dialog*/, LPARAM param) {
  // Cleared first, so that on each early return below Editing() is false and no command can reach
  // a record.
  st_.record = nullptr;
  st_.parent = reinterpret_cast<DeviceSettings*>(param);
  if (st_.parent == nullptr) return FALSE;  // nothing to edit: the controls stay empty
  if (v_.private_copy) {
    st_.copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DeviceSettings));
    auto* copy = st_.copy ? static_cast<DeviceSettings*>(GlobalLock(st_.copy)) : nullptr;
    if (copy == nullptr) {
      if (st_.copy) GlobalFree(st_.copy);
      st_.copy = nullptr;
      EndDialog(dialog_, -1);  // the parent's record stays as it was
      return FALSE;
    }
    // The whole record is copied, so the CJC channel and channel mode come along and Accept can
    // copy everything back in one piece.
    std::memcpy(copy, st_.parent, sizeof(DeviceSettings));
    st_.record = copy;
  } else {
    st_.record = st_.parent;
  }

  AddItemToolTip(dialog_, IDC_EXP_CHANNEL, "Select channel");
  AddItemToolTip(dialog_, IDC_EXP_BOARD_TYPE, "Select expansion board type");
  AddItemToolTip(dialog_, IDC_EXP_GAIN, "Select gain value");
  AddItemToolTip(dialog_, IDC_EXP_CJC, "Select Cold Junction Compensation channel");
  AddItemToolTip(dialog_, IDC_EXP_BOARD_COUNT, "Edit number of KSB-540s");
  AddItemToolTip(dialog_, IDC_EXP_LINES, "Display all the added exp board");
  // Columns under the headings "Channel", "Board type", "Gain".
  int tab_stops[] = {30, 100};
  Send(IDC_EXP_LINES, LB_SETTABSTOPS, std::size(tab_stops), reinterpret_cast<LPARAM>(tab_stops));
  // The state is static and still holds the modes of the previous opening. They must be cleared
  // before FillBoardTypes, which may set them again.
  st_.ksb560_mode = false;
  st_.ksb530_mode = false;

  // Starts on channel 0, or on 1 when channel 0 carries the sensor, as the CJC channel can never
  // be the pending one by choice.
  const int current = record().CJCChannel == 0 ? 1 : 0;
  LoadPending(current, true);
  FillBoardTypes();
  SelectModel(st_.pending.board_type);
  // FillBoardTypes judged by the current channel only. This also finds a KSB-560 when channel 0 is
  // current but has no such board.
  if (entry(1).board_type == kKsb560) st_.ksb560_mode = true;
  // The order matters: the CJC list reads the type selected above, and SelectPendingGain needs the
  // gain list filled.
  BuildCjcList();
  BuildGainList(st_.pending.board_type);
  TreatBoardCount();
  SelectPendingGain();
  // ChooseChannel takes the index in this list as the channel, so the entries have to stay in
  // numeric order, "10" after "9".
  for (int i = 0; i < ChannelCount(); ++i) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", i);
    Send(IDC_EXP_CHANNEL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  FillLines();
  SelectChannel(current);
  return TRUE;
}

// --- Commands --------------------------------------------------------------------------------

void ExpansionDialog::ChooseChannel(int list) {
  const LRESULT chosen =
      Send(list, list == IDC_EXP_CHANNEL ? CB_GETCURSEL : static_cast<UINT>(LB_GETCURSEL));
  const int current = st_.pending.channel;
  // CB_ERR and LB_ERR are both -1, so a list without a selection ends here with the pending entry
  // unchanged.
  if (chosen < 0 || chosen >= ChannelCount()) return;
  const int channel = static_cast<int>(chosen);
  // The CJC channel carries the sensor, not a board.
  if (static_cast<std::uint32_t>(channel) == record().CJCChannel) {
    // The control has already moved to the refused channel; this puts both lists back on the
    // pending one.
    SelectChannel(current);
    return;
  }
  st_.pending.channel = static_cast<std::uint16_t>(channel);
  if (list == IDC_EXP_CHANNEL && entry(channel).board_type == kKsbNone) {
    // The pending board stays, so it can be added here too.
    Send(IDC_EXP_LINES, LB_SETCURSEL, static_cast<WPARAM>(channel));
    return;
  }
  // Reached for a channel with a board, or from the line list for any other channel. An empty
  // channel picked there resets the pending type and gain to the defaults, unlike one picked in
  // the channel list.
  LoadPending(channel, false);
  FillBoardTypes();
  const std::uint32_t type = st_.pending.board_type;
  if (type == kKsb560) {
    EnableWindow(Item(IDC_EXP_BOARD_COUNT), FALSE);
  } else if (type != kKsb530) {
    // FillBoardTypes disables these two for a KSB-560 and never enables them, so leaving such a
    // channel has to do it here.
    EnableWindow(Item(IDC_EXP_GAIN), TRUE);
    EnableWindow(Item(IDC_EXP_CHANNEL), TRUE);
  }
  SelectModel(type);
  Send(IDC_EXP_CHANNEL, CB_SETCURSEL, static_cast<WPARAM>(channel));
  BuildGainList(type);
  TreatBoardCount();
  SelectPendingGain();
  Send(IDC_EXP_LINES, LB_SETCURSEL, static_cast<WPARAM>(channel));
}

void ExpansionDialog::ChooseBoardType() {
  // Saved because the pending type is overwritten before Takeover asks; on Cancel it is put back.
  const std::uint32_t previous = st_.pending.board_type;
  const LRESULT at = Send(IDC_EXP_BOARD_TYPE, CB_GETCURSEL);
  if (at == CB_ERR) return;
  st_.pending.board_type =
      static_cast<std::uint32_t>(Send(IDC_EXP_BOARD_TYPE, CB_GETITEMDATA, static_cast<WPARAM>(at)));
  // Once the mode is set, choosing the KSB-560 again does not ask or overwrite the channels a
  // second time.
  if (st_.pending.board_type == kKsb560 && !st_.ksb560_mode) {
    Takeover(previous);
    return;
  }
  // The record changes only at Add/Change.
  BuildGainList(st_.pending.board_type);
  if (Send(IDC_EXP_GAIN, CB_GETCOUNT) > 0) {
    Send(IDC_EXP_GAIN, CB_SETCURSEL, 0);
    char text[16] = {};
    Send(IDC_EXP_GAIN, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    // The previous gain may not exist on the new board, so the first one offered becomes pending.
    // CB_SETCURSEL sends no notification, so the value has to be taken here.
    st_.pending.gain = static_cast<float>(std::atof(text));
  }
  TreatBoardCount();
  // Choosing the KSB-540 extends the candidates from 10 channels to 16, and leaving it shortens
  // them again.
  if (v_.cjc_follows_type) BuildCjcList();
}

// The KSB-560 takes every channel of the card.
void ExpansionDialog::Takeover(std::uint32_t previous) {
  if (MessageBoxA(dialog_, kTakeoverNote, "Note", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    st_.pending.board_type = previous;
    SelectModel(previous);
    return;
  }
  st_.ksb560_mode = true;
  st_.ksb530_mode = false;
  // From here the record changes at once, without Add/Change. ReplaceLine shows the board even on
  // the old CJC channel, so clearing `CJCChannel` can wait until after the loop.
  for (int i = 0; i < ChannelCount(); ++i) {
    entry(i) = DaughterEntry{kKsb560, 1, 0, 1.0f, 0, 0};
    ReplaceLine(i);
  }
  record().CJCChannel = kNoCjcChannel;
  BuildCjcList();

  st_.pending = PendingEntry{0, kKsb560, 1, 1.0f, 0};
  BuildGainList(kKsb560);
  SelectChannel(0);
  // Works from the pending type, so it must follow the assignment above. It cuts the list down to
  // the KSB-560 and drops the selection, which SelectModel restores.
  FillBoardTypes();
  SelectModel(kKsb560);
  EnableWindow(Item(IDC_EXP_GAIN), FALSE);
  EnableWindow(Item(IDC_EXP_CHANNEL), FALSE);
  EnableWindow(Item(IDC_EXP_BOARD_COUNT), FALSE);
}

void ExpansionDialog::ChooseCjc() {
  // The whole list is rebuilt because two lines can change: the channel that was the CJC channel
  // and the one that becomes it.
  Send(IDC_EXP_LINES, LB_RESETCONTENT);
  const LRESULT at = Send(IDC_EXP_CJC, CB_GETCURSEL);
  const LRESULT data =
      at == CB_ERR ? kNoCjcItem : Send(IDC_EXP_CJC, CB_GETITEMDATA, static_cast<WPARAM>(at));
  // The item data -1 becomes 0xFFFFFFFF, which is `kNoCjcChannel`. Since this runs on every
  // notification of the list, repeating it with the same selection must leave the record the same,
  // and does.
  record().CJCChannel = static_cast<std::uint32_t>(data);
  if (st_.ksb560_mode) {
    if (record().CJCChannel == kNoCjcChannel) {
      // Disabling the sensor gives channel 0 back to the KSB-560, which undoes the branch below.
      entry(0) = DaughterEntry{kKsb560, 1, 0, 1.0f, 0, 0};
    } else if (record().CJCChannel == 0) {
      // The KSB-560's cold-junction sensor then occupies channel 0.
      entry(0).board_type = kKsbNone;
    }
  }
  FillLines();
  Send(IDC_EXP_LINES, LB_SETCURSEL, st_.pending.channel);
}

void ExpansionDialog::TakeGain() {
  const LRESULT at = Send(IDC_EXP_GAIN, CB_GETCURSEL);
  if (at == CB_ERR) return;
  char text[16] = {};
  // CB_GETLBTEXT copies without a size limit. The length excludes the terminator, so 15 characters
  // fit; from 16 on the text is refused and the pending gain stays.
  if (Send(IDC_EXP_GAIN, CB_GETLBTEXTLEN, static_cast<WPARAM>(at)) >=
      static_cast<LRESULT>(sizeof(text))) {
    return;
  }
  Send(IDC_EXP_GAIN, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  st_.pending.gain = static_cast<float>(std::atof(text));
}

void ExpansionDialog::TakeBoardCount() {
  char text[32];
  GetDlgItemTextA(dialog_, IDC_EXP_BOARD_COUNT, text, sizeof(text));
  // Empty or non-numeric text gives 0, as while the field is being retyped. The cast keeps the low
  // 16 bits, so 65537 becomes 1.
  st_.pending.board_count = static_cast<std::uint16_t>(std::strtol(text, nullptr, 10));
}

void ExpansionDialog::AddChange() {
  const int channel = st_.pending.channel;
  // ChooseChannel refuses the CJC channel, but the user can still make the pending channel the CJC
  // channel afterwards, so it is tested again here.
  if (static_cast<std::uint32_t>(channel) == record().CJCChannel) {
    MessageBoxA(dialog_, "You should disable CJC channel first!", "Note",
                MB_OK | MB_ICONINFORMATION);
    return;
  }
  DaughterEntry& e = entry(channel);
  e.channel_count = st_.pending.channel_count;
  e.gain = st_.pending.gain;
  e.board_type = st_.pending.board_type;
  e.board_count = st_.pending.board_count;
  ReplaceLine(channel);
  // A channel that just received a board no longer qualifies for the sensor, so the CJC list is
  // rebuilt from the changed entry.
  BuildCjcList();
  Send(IDC_EXP_LINES, LB_SETCURSEL, static_cast<WPARAM>(channel));
}

void ExpansionDialog::Delete() {
  const std::uint32_t type = st_.pending.board_type;
  const bool whole_card = type == kKsb560 || (type == kKsb530 && v_.handles_ksb530);
  if (!whole_card) {
    const int channel = st_.pending.channel;
    // Only the record is cleared. The pending entry keeps its board and gain, so Add/Change can
    // store them again.
    ClearEntry(channel);
    ReplaceLine(channel);
    Send(IDC_EXP_LINES, LB_SETCURSEL, static_cast<WPARAM>(channel));
    BuildCjcList();
    return;
  }
  if (MessageBoxA(dialog_, kDeleteAllNote, "Note", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  if (type == kKsb560) {
    st_.ksb560_mode = false;
  } else {
    st_.ksb530_mode = false;
  }
  // Must come before the loop: LineText labels an empty channel that is still the CJC channel, so
  // the old label would otherwise stay in its line.
  record().CJCChannel = kNoCjcChannel;
  for (int i = 0; i < ChannelCount(); ++i) {
    ClearEntry(i);
    ReplaceLine(i);
  }
  BuildCjcList();
  st_.pending = PendingEntry{0, v_.default_type, 16, 1.0f, 0};
  // The type list held only the whole-card board until now; this brings the variant's types back,
  // without a selection until SelectModel.
  FillOffered();
  BuildGainList(v_.default_type);
  SelectChannel(0);
  SelectModel(v_.default_type);
  Send(IDC_EXP_GAIN, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("1"));
  EnableWindow(Item(IDC_EXP_GAIN), TRUE);
  EnableWindow(Item(IDC_EXP_CHANNEL), TRUE);
  if (v_.default_type == kKsb540) EnableWindow(Item(IDC_EXP_BOARD_COUNT), TRUE);
}

bool ExpansionDialog::Accept(HWND /*dialog*/) {
  std::uint32_t configured = 0;
  // Each comparison adds 0 or 1, so boards on channels 0, 2 and 5 give 3. A KSB-560 on 16 channels
  // gives 16, or 15 with the sensor on channel 0.
  for (int i = 0; i < ChannelCount(); ++i) configured += entry(i).board_type != kKsbNone;
  record().NumExpChan = configured;
  // Comes after `NumExpChan` is set, so that the parent receives the new count too. The other
  // variant needs no copy, since its record is the parent's.
  if (v_.private_copy) std::memcpy(st_.parent, st_.record, sizeof(DeviceSettings));
  Send(IDC_EXP_LINES, LB_RESETCONTENT);
  return true;
}

// Nothing is rolled back here: the TRB-623 variant's copy is dropped by Close, while the other
// variant has worked on the parent's record itself.
void ExpansionDialog::Discard(HWND /*dialog*/) { Send(IDC_EXP_LINES, LB_RESETCONTENT); }

// Opened without a record: OK and Cancel only close.
BOOL ExpansionDialog::Unedited(HWND dialog, int id) {
  if (id != IDOK && id != IDCANCEL) return FALSE;
  EndDialog(dialog, 0);
  return TRUE;
}

// The private copy goes with the dialog, whichever way it ended.
void ExpansionDialog::Close() {
  if (st_.copy != nullptr) {
    GlobalUnlock(st_.copy);
    GlobalFree(st_.copy);
    st_.copy = nullptr;
  }
  // `record` may point into the memory just freed, so it has to be cleared here; that also turns
  // Editing() false.
  st_.record = nullptr;
  st_.parent = nullptr;
}

BOOL ExpansionDialog::Control(HWND /*dialog*/, int id, int code) {
  switch (id) {
    case IDC_EXP_CHANNEL:
      if (code != CBN_SELCHANGE) return FALSE;
      ChooseChannel(IDC_EXP_CHANNEL);
      return TRUE;
    case IDC_EXP_LINES:
      if (code != LBN_SELCHANGE) return FALSE;
      ChooseChannel(IDC_EXP_LINES);
      return TRUE;
    case IDC_EXP_BOARD_TYPE:
      if (code != CBN_SELCHANGE) return FALSE;
      ChooseBoardType();
      return TRUE;
    case IDC_EXP_CJC:
      ChooseCjc();  // on any notification of the list
      return TRUE;
    case IDC_EXP_GAIN:
      // Taken when the list loses the focus. A mouse click on Add/Change moves the focus first, so
      // the gain is pending before AddChange runs.
      if (code != CBN_KILLFOCUS) return FALSE;
      TakeGain();
      return TRUE;
    case IDC_EXP_BOARD_COUNT:
      if (code != EN_CHANGE) return FALSE;
      TakeBoardCount();
      return TRUE;
    case IDC_EXP_ADD:
      AddChange();
      return TRUE;
    case IDC_EXP_DELETE:
      Delete();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR ExpansionProc(const Variant& variant, ExpansionState& state, HWND dialog, UINT message,
                      WPARAM wparam, LPARAM lparam) {
  // The temporary lives for this one message. While a message box is open, further messages get
  // their own object over the same `state`.
  return ExpansionDialog(dialog, variant, state).Procedure(dialog, message, wparam, lparam);
}

}  // namespace

INT_PTR CALLBACK ExpansionDlgProc620(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Variant and state belong together: `private_copy` decides whether the state's `copy` and
  // `parent` are used at Accept and Close.
  return ExpansionProc(kVariant620, state620, dialog, message, wparam, lparam);
}

INT_PTR CALLBACK ExpansionDlgProc623(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return ExpansionProc(kVariant623, state623, dialog, message, wparam, lparam);
}

}  // namespace qel
