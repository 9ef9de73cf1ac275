// Controls: their state and the messages the dialog procedures send them.
#include "control_window.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "dialog_window.h"
#include "win32/kernel.h"

namespace trbwin32::dialog {
namespace {

using platform::ControlKind;

// A null name matches nothing, so a template without a class ends in KindOf's false return instead
// of a crash in strcasecmp.
bool SameClass(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Copies `text` into a caller's buffer of `size` characters (Win32 text
// messages): at most size - 1 characters and a terminator; the count copied.
LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) return 0;
  // Leaves room for the terminator: "Hello" with a size of 4 stores "Hel" and returns 3.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // An empty prefix has length 0 and matches every text, so a prefix search for "" finds the first
  // entry it visits.
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

// Derives the kind from the window class and, for buttons, from the type bits of the style.
// Automatic and plain variants share a kind; code that needs the difference, such as IsAutoRadio,
// looks at the style again. For an unknown class it returns false and leaves *kind untouched.
bool ControlWindow::KindOf(const platform::DialogItemTemplate& item, ControlKind* kind) {
  if (SameClass(item.class_name, platform::kButtonClass)) {
    switch (item.style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
        *kind = ControlKind::kCheckBox;
        break;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        *kind = ControlKind::kRadioButton;
        break;
      case BS_GROUPBOX:
        *kind = ControlKind::kGroupBox;
        break;
      default:
        *kind = ControlKind::kPushButton;
        break;
    }
    return true;
  }
  if (SameClass(item.class_name, platform::kComboBoxClass)) {
    *kind = ControlKind::kComboBox;
  } else if (SameClass(item.class_name, platform::kEditClass)) {
    *kind = ControlKind::kEdit;
  } else if (SameClass(item.class_name, platform::kListBoxClass)) {
    *kind = ControlKind::kListBox;
  } else if (SameClass(item.class_name, platform::kStaticClass)) {
    *kind = ControlKind::kStatic;
  } else {
    return false;
  }
  return true;
}

// The style's WS_DISABLED and WS_VISIBLE bits only give the starting values. SetEnabled changes
// enabled_ and not style_, so read the current state from the members and never from the style.
ControlWindow::ControlWindow(DialogWindow* dialog, const platform::DialogItemTemplate& item,
                             ControlKind kind)
    : Window(Type::kControl),
      dialog_(dialog),
      template_(item),
      kind_(kind),
      style_(item.style),
      text_(item.text ? item.text : ""),
      enabled_((item.style & WS_DISABLED) == 0),
      visible_((item.style & WS_VISIBLE) != 0) {}

std::string ControlWindow::Text() const {
  // A drop-down list shows its selected entry.
  if (kind_ == ControlKind::kComboBox) {
    // Relies on selection_ being -1 or a valid index. SetSelection checks the range, and
    // inserting, deleting and resetting entries adjust the selection to keep that true.
    return selection_ >= 0 ? items_[static_cast<std::size_t>(selection_)].text : std::string();
  }
  return text_;
}

bool ControlWindow::IsDefault() const {
  return kind_ == ControlKind::kPushButton && (style_ & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

std::string ControlWindow::ItemText(std::size_t index) const {
  return index < items_.size() ? items_[index].text : std::string();
}

LPARAM ControlWindow::ItemData(std::size_t index) const {
  return index < items_.size() ? items_[index].data : 0;
}

std::string ControlWindow::Tooltip() const {
  std::string text;
  for (const auto& tooltip : dialog_->tooltips()) {
    // The loop does not stop at the first hit: when several tooltips have text for this control,
    // the last one wins.
    if (const char* t = tooltip->TextFor(handle())) text = t;
  }
  return text;
}

bool ControlWindow::CanFocus() const {
  return enabled_ && visible_ && kind_ != ControlKind::kStatic && kind_ != ControlKind::kGroupBox;
}

bool ControlWindow::IsAutoRadio() const {
  return kind_ == ControlKind::kRadioButton && (style_ & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

bool ControlWindow::SetEnabled(bool enabled) {
  // Taken before the change, because the result tells whether the control was disabled until now,
  // as EnableWindow reports it. Enabling a disabled control returns true; enabling it again
  // returns false.
  const bool was_disabled = !enabled_;
  if (enabled_ != enabled) {
    enabled_ = enabled;
    Changed();
  }
  return was_disabled;
}

void ControlWindow::SetCheck(UINT check) {
  if (kind_ != ControlKind::kCheckBox && kind_ != ControlKind::kRadioButton) return;
  // There is no third state: any value other than BST_UNCHECKED, BST_INDETERMINATE included, is
  // stored as BST_CHECKED.
  check = check == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (check_ != check) {
    check_ = check;
    Changed();
  }
}

bool ControlWindow::SetSelection(int index) {
  // -1 is allowed and clears the selection. With 3 entries the accepted range is -1 to 2; anything
  // else returns false and changes nothing. A new selection is reported through Changed() alone,
  // and no selection-change code is sent from here.
  if (index < -1 || index >= static_cast<int>(items_.size())) return false;
  if (selection_ != index) {
    selection_ = index;
    Changed();
  }
  return true;
}

// Combo boxes and edits have a focus code whatever their style, while list boxes and buttons need
// their NOTIFY style bit. -1 means there is no code to send. KillFocusCode follows the same rules
// and must be kept in step with this.
int ControlWindow::SetFocusCode() const {
  switch (kind_) {
    case ControlKind::kComboBox:
      return CBN_SETFOCUS;
    case ControlKind::kEdit:
      return EN_SETFOCUS;
    case ControlKind::kListBox:
      return (style_ & LBS_NOTIFY) ? LBN_SETFOCUS : -1;
    default:
      return (style_ & BS_NOTIFY) ? BN_SETFOCUS : -1;
  }
}

int ControlWindow::KillFocusCode() const {
  switch (kind_) {
    case ControlKind::kComboBox:
      return CBN_KILLFOCUS;
    case ControlKind::kEdit:
      return EN_KILLFOCUS;
    case ControlKind::kListBox:
      return (style_ & LBS_NOTIFY) ? LBN_KILLFOCUS : -1;
    default:
      return (style_ & BS_NOTIFY) ? BN_KILLFOCUS : -1;
  }
}

// A combo box has a code regardless of style, a list box only with LBS_NOTIFY; other kinds get -1.
int ControlWindow::SelChangeCode() const {
  if (kind_ == ControlKind::kComboBox) return CBN_SELCHANGE;
  if (kind_ == ControlKind::kListBox && (style_ & LBS_NOTIFY)) return LBN_SELCHANGE;
  return -1;
}

void ControlWindow::Changed() { dialog_->ControlChanged(*this); }

// A null text counts as empty. For an edit, EN_CHANGE goes out after text_ is stored, so a handler
// that reads the text back gets the new value; it is sent even when the text was already the same.
LRESULT ControlWindow::SetText(const char* text) {
  const std::string value = text ? text : "";
  if (kind_ == ControlKind::kComboBox) {
    // A drop-down list can only show one of its entries.
    const int found = Find(-1, value.c_str(), true);
    // No entry equals the text, ignoring case: the old selection stays and the caller gets the
    // error.
    if (found < 0) return CB_ERR;
    SetSelection(found);
    return TRUE;
  }
  if (text_ != value) {
    text_ = value;
    Changed();
  }
  // An edit reports every change of its text, also the program's.
  if (kind_ == ControlKind::kEdit) dialog_->Notify(*this, EN_CHANGE);
  return TRUE;
}

// Searches the entries after `start` (-1: from the first), wrapping around,
// for a case-insensitive prefix or exact match.
int ControlWindow::Find(int start, const char* text, bool exact) const {
  if (text == nullptr) return -1;
  const int count = static_cast<int>(items_.size());
  if (count == 0) return -1;
  // The search begins after `start` and reaches `start` itself last. With 3 entries and start 1 it
  // visits 2, 0, 1. A start of 2 gives first = 3, which the modulo below brings back to 0, and an
  // out-of-range start also begins at 0.
  const int first = (start < -1 || start >= count) ? 0 : start + 1;
  for (int k = 0; k < count; ++k) {
    const int i = (first + k) % count;
    const std::string& item = items_[static_cast<std::size_t>(i)].text;
    const bool match = exact ? strcasecmp(item.c_str(), text) == 0 : StartsWithNoCase(item, text);
    if (match) return i;
  }
  return -1;
}

// Answers text, enable and button messages for any kind of control, then hands the rest to
// ListMessage if the control is a list. Messages nobody understands return 0. Text is read through
// Text(), so a combo box reports its selected entry here too.
LRESULT ControlWindow::Send(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      return SetText(reinterpret_cast<const char*>(lparam));
    case WM_GETTEXT:
      return CopyOut(Text(), wparam, lparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(Text().size());
    case WM_ENABLE:
      SetEnabled(wparam != 0);
      return 0;
    case BM_GETCHECK:
      // Other kinds answer 0, which equals BST_UNCHECKED.
      return (kind_ == ControlKind::kCheckBox || kind_ == ControlKind::kRadioButton) ? check_ : 0;
    case BM_SETCHECK:
      SetCheck(static_cast<UINT>(wparam));
      return 0;
    case BM_CLICK:
      if (kind_ == ControlKind::kPushButton || kind_ == ControlKind::kCheckBox ||
          kind_ == ControlKind::kRadioButton) {
        // Focus moves before the click is handled, in the order a user's mouse click would cause.
        // Kinds other than these three ignore the message.
        dialog_->UserFocus(Id());
        dialog_->UserClick(Id());
      }
      return 0;
    default:
      break;
  }
  if (IsList()) return ListMessage(message, wparam, lparam);
  return 0;
}

// CB_ and LB_ messages. The two sets mean the same on both kinds of list;
// a message of the other set is not understood.
LRESULT ControlWindow::ListMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  const bool combo = kind_ == ControlKind::kComboBox;
  // Both kinds of list answer a refused message with the same value.
  static_assert(CB_ERR == LB_ERR);
  constexpr LRESULT kErr = LB_ERR;
  const int count = static_cast<int>(items_.size());
  // wparam is unsigned, so a caller's -1 arrives as a huge number; going through INT_PTR turns it
  // back into -1, which insertion and the searches treat specially.
  const int index = static_cast<int>(static_cast<INT_PTR>(wparam));
  const bool valid_index = index >= 0 && index < count;
  // Message numbers differ between the two kinds of list, so each is first translated to one of
  // these operations and then handled once for both. A new message needs an entry here, a case in
  // the table of each kind that supports it, and a case in the last switch.
  enum Op {
    kAdd,
    kInsert,
    kDelete,
    kReset,
    kCount,
    kGetSel,
    kSetSel,
    kGetText,
    kGetTextLen,
    kFind,
    kFindExact,
    kSelectString,
    kGetData,
    kSetData,
    kTabStops,
    kNone
  };
  Op op = kNone;
  if (combo) {
    switch (message) {
      case CB_ADDSTRING:
        op = kAdd;
        break;
      case CB_INSERTSTRING:
        op = kInsert;
        break;
      case CB_DELETESTRING:
        op = kDelete;
        break;
      case CB_RESETCONTENT:
        op = kReset;
        break;
      case CB_GETCOUNT:
        op = kCount;
        break;
      case CB_GETCURSEL:
        op = kGetSel;
        break;
      case CB_SETCURSEL:
        op = kSetSel;
        break;
      case CB_GETLBTEXT:
        op = kGetText;
        break;
      case CB_GETLBTEXTLEN:
        op = kGetTextLen;
        break;
      case CB_FINDSTRING:
        op = kFind;
        break;
      case CB_FINDSTRINGEXACT:
        op = kFindExact;
        break;
      case CB_SELECTSTRING:
        op = kSelectString;
        break;
      case CB_GETITEMDATA:
        op = kGetData;
        break;
      case CB_SETITEMDATA:
        op = kSetData;
        break;
      default:
        break;
    }
  } else {
    switch (message) {
      case LB_ADDSTRING:
        op = kAdd;
        break;
      case LB_INSERTSTRING:
        op = kInsert;
        break;
      case LB_DELETESTRING:
        op = kDelete;
        break;
      case LB_RESETCONTENT:
        op = kReset;
        break;
      case LB_GETCOUNT:
        op = kCount;
        break;
      case LB_GETCURSEL:
        op = kGetSel;
        break;
      case LB_SETCURSEL:
        op = kSetSel;
        break;
      case LB_GETTEXT:
        op = kGetText;
        break;
      case LB_GETTEXTLEN:
        op = kGetTextLen;
        break;
      case LB_FINDSTRING:
        op = kFind;
        break;
      case LB_FINDSTRINGEXACT:
        op = kFindExact;
        break;
      case LB_SELECTSTRING:
        op = kSelectString;
        break;
      case LB_GETITEMDATA:
        op = kGetData;
        break;
      case LB_SETITEMDATA:
        op = kSetData;
        break;
      case LB_SETTABSTOPS:
        op = kTabStops;
        break;
      default:
        break;
    }
  }

  switch (op) {
    case kAdd:
    case kInsert: {
      const char* text = reinterpret_cast<const char*>(lparam);
      Item item{text ? text : "", 0};
      int at = count;
      // Index -1 means append, as for the add message. An index equal to count is also valid and
      // appends; beyond that the insertion is refused. No sort style is consulted, so entries stay
      // where they are put.
      if (op == kInsert && index != -1) {
        if (index < 0 || index > count) return kErr;
        at = index;
      }
      items_.insert(items_.begin() + at, std::move(item));
      // Keeps the same entry selected after the shift: with entry 1 selected, inserting at 0 makes
      // it 2. With no selection, -1 is below any position and stays.
      if (selection_ >= at) ++selection_;
      Changed();
      return at;
    }
    case kDelete:
      if (!valid_index) return kErr;
      items_.erase(items_.begin() + index);
      // Deleting the selected entry leaves nothing selected. Deleting an earlier one moves the
      // index down, so selection 3 becomes 2 when entry 1 goes, and a later one leaves it alone.
      if (selection_ == index) {
        selection_ = -1;
      } else if (selection_ > index) {
        --selection_;
      }
      Changed();
      return static_cast<LRESULT>(items_.size());
    case kReset:
      // Resetting a list that is already empty does not report a change.
      if (!items_.empty() || selection_ != -1) {
        items_.clear();
        selection_ = -1;
        Changed();
      }
      return 0;
    case kCount:
      return count;
    case kGetSel:
      return selection_ < 0 ? kErr : selection_;
    case kSetSel:
      // -1, or an index past the end, clears the selection and reports an
      // error, as the system's lists do.
      if (!valid_index) {
        SetSelection(-1);
        return kErr;
      }
      SetSelection(index);
      return index;
    case kGetText:
      if (!valid_index || lparam == 0) return kErr;
      {
        const std::string& text = items_[static_cast<std::size_t>(index)].text;
        // The message carries no buffer size, so the caller must provide the text length plus one
        // byte for the terminator copied here. The length message gives the number without that
        // byte.
        std::memcpy(reinterpret_cast<char*>(lparam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
      }
    case kGetTextLen:
      if (!valid_index) return kErr;
      return static_cast<LRESULT>(items_[static_cast<std::size_t>(index)].text.size());
    case kFind:
    case kFindExact: {
      const int found = Find(index, reinterpret_cast<const char*>(lparam), op == kFindExact);
      return found < 0 ? kErr : found;
    }
    case kSelectString: {
      // Matches by prefix, not exactly, starting after the given index. Without a match the
      // current selection is kept.
      const int found = Find(index, reinterpret_cast<const char*>(lparam), false);
      if (found < 0) return kErr;
      SetSelection(found);
      return found;
    }
    case kGetData:
      if (!valid_index) return kErr;
      return items_[static_cast<std::size_t>(index)].data;
    case kSetData:
      if (!valid_index) return kErr;
      // Changes neither text nor selection, so Changed() is not called.
      items_[static_cast<std::size_t>(index)].data = lparam;
      return TRUE;
    case kTabStops: {
      const int* stops = reinterpret_cast<const int*>(lparam);
      // Here wparam is the number of tab stops and not an entry index. A count of 0 clears the
      // stops and needs no array; a positive count needs one holding that many ints.
      if (index < 0 || (index > 0 && stops == nullptr)) return FALSE;
      tab_stops_.assign(stops, stops + index);
      Changed();
      return TRUE;
    }
    case kNone:
      break;
  }
  return 0;
}

}  // namespace trbwin32::dialog
