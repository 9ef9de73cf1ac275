// Dialogs: controls from the template, the dialog procedure, focus and the
// user's actions.
#include "dialog_window.h"

#include <algorithm>

#include "win32/kernel.h"

namespace trbwin32::dialog {

using platform::ControlKind;

// Only stores its arguments: the controls come later from CreateControls, which can fail. The
// template is held by reference, so it must outlive the dialog. A null title becomes an empty
// string.
DialogWindow::DialogWindow(const platform::DialogTemplate& tmpl, HWND owner, DLGPROC proc)
    : Window(Type::kDialog),
      template_(tmpl),
      owner_(owner),
      proc_(proc),
      title_(tmpl.title ? tmpl.title : "") {}

DialogWindow::~DialogWindow() = default;

// Keeps the controls in template order, which FirstFocusable, CheckInGroup and UserEnter rely on.
// It stops at the first unknown class, and the controls made before it stay in the list.
bool DialogWindow::CreateControls() {
  for (std::size_t i = 0; i < template_.item_count; ++i) {
    const platform::DialogItemTemplate& item = template_.items[i];
    ControlKind kind;
    if (!ControlWindow::KindOf(item, &kind)) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return false;
    }
    controls_.push_back(std::make_unique<ControlWindow>(this, item, kind));
  }
  return true;
}

INT_PTR DialogWindow::Call(UINT message, WPARAM wparam, LPARAM lparam) {
  // Without a procedure the answer is FALSE, so Send falls through to its defaults.
  return proc_ ? proc_(handle(), message, wparam, lparam) : FALSE;
}

void DialogWindow::NotifyCommand(int id, int code, HWND control) {
  // MAKEWPARAM keeps the low 16 bits of each part, the id in the low word and the code in the high
  // word: an id of -1 reaches the procedure as 0xFFFF.
  Call(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void DialogWindow::Notify(ControlWindow& control, int code) {
  NotifyCommand(control.Id(), code, control.handle());
}

LRESULT DialogWindow::Send(UINT message, WPARAM wparam, LPARAM lparam) {
  // The procedure goes first, and any nonzero answer is final. It can thus replace each default
  // below, for instance swallow WM_CLOSE.
  const INT_PTR handled = Call(message, wparam, lparam);
  if (handled) return handled;
  // What the system's default dialog handling does with the rest.
  switch (message) {
    case WM_SETTEXT:
      title_ = lparam ? reinterpret_cast<const char*>(lparam) : "";
      if (host_) host_->DialogChanged(*this);
      return TRUE;
    case WM_GETTEXT: {
      char* out = reinterpret_cast<char*>(lparam);
      if (out == nullptr || wparam == 0) return 0;
      // wparam is the buffer size with the terminator included. With the title "Setup" and wparam
      // 4, n is min(5, 3) = 3: "Set" and a null are written, and 3 is returned.
      const std::size_t n = std::min<std::size_t>(title_.size(), wparam - 1);
      title_.copy(out, n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(title_.size());
    case WM_CLOSE: {
      // Closing does not end the dialog here. It becomes a Cancel command, sent with a null handle
      // if the template has no such control, and the procedure decides what follows.
      ControlWindow* cancel = ControlById(IDCANCEL);
      NotifyCommand(IDCANCEL, BN_CLICKED, cancel ? cancel->handle() : nullptr);
      return 0;
    }
    default:
      return 0;
  }
}

void DialogWindow::ControlChanged(ControlWindow& control) {
  if (host_) host_->ControlChanged(*this, control);
}

void DialogWindow::End(INT_PTR result) {
  // The first result wins; later calls change nothing. The flag and the result are set before the
  // host is told, so it finds both in place when EndModal runs.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (host_) host_->EndModal(*this);
}

HWND DialogWindow::MoveFocus(ControlWindow* control) {
  const HWND old = focus_;
  const HWND next = control ? control->handle() : nullptr;
  if (old == next) return old;
  // Set before any notification, so a procedure that asks for the focus while handling one already
  // sees the new control.
  focus_ = next;
  // The control losing the focus reports first, then the one gaining it.
  if (ControlWindow* previous = ControlByHandle(old)) {
    if (const int code = previous->KillFocusCode(); code >= 0) Notify(*previous, code);
  }
  // The notification above runs the dialog procedure, which may move the focus again. In that case
  // focus_ no longer equals next, and the gain is not reported for a control that has already lost
  // it.
  if (control && focus_ == next) {
    if (const int code = control->SetFocusCode(); code >= 0) Notify(*control, code);
  }
  return old;
}

ControlWindow* DialogWindow::FirstFocusable() {
  // Two passes: a tab stop late in the template beats an earlier control without WS_TABSTOP, which
  // is taken only when no tab stop can have the focus.
  for (auto& c : controls_) {
    if (c->CanFocus() && (c->Style() & WS_TABSTOP)) return c.get();
  }
  for (auto& c : controls_) {
    if (c->CanFocus()) return c.get();
  }
  return nullptr;
}

ControlWindow* DialogWindow::ControlById(int id) {
  for (auto& c : controls_) {
    if (c->Id() == id) return c.get();
  }
  return nullptr;
}

ControlWindow* DialogWindow::ControlByHandle(HWND handle) {
  // Null means that no window is meant, as when nothing has the focus yet, so it must not match a
  // control.
  if (handle == nullptr) return nullptr;
  for (auto& c : controls_) {
    if (c->handle() == handle) return c.get();
  }
  return nullptr;
}

// A group runs from a control with WS_GROUP up to the next one with it.
void DialogWindow::CheckInGroup(ControlWindow& control) {
  std::size_t at = 0;
  while (at < controls_.size() && controls_[at].get() != &control) ++at;
  if (at == controls_.size()) return;
  // Walks back to the nearest WS_GROUP, or to the first control. With WS_GROUP on controls 0 and 3
  // and control 2 checked, first stops at 0 and last at 3, so controls 0 to 2 are visited.
  std::size_t first = at;
  while (first > 0 && !(controls_[first]->Style() & WS_GROUP)) --first;
  // Starts one past the control, so that its own WS_GROUP does not end the group it opens.
  std::size_t last = at + 1;
  while (last < controls_.size() && !(controls_[last]->Style() & WS_GROUP)) ++last;
  for (std::size_t i = first; i < last; ++i) {
    ControlWindow& other = *controls_[i];
    if (&other == &control) {
      other.SetCheck(BST_CHECKED);
    } else if (other.IsAutoRadio()) {
      other.SetCheck(BST_UNCHECKED);
    }
  }
}

bool DialogWindow::SetEnabled(bool enabled) {
  // The old state is taken before the change, since callers get whether the dialog was disabled,
  // not whether the call changed something.
  const bool was_disabled = !enabled_;
  if (enabled_ != enabled) {
    enabled_ = enabled;
    if (host_) host_->DialogChanged(*this);
  }
  return was_disabled;
}

Tooltip* DialogWindow::AddTooltip(HWND owner, DWORD style, DWORD ex_style) {
  tooltips_.push_back(std::make_unique<Tooltip>(this, owner, style, ex_style));
  // The dialog keeps ownership. The pointer stays good while other tooltips are added, until
  // DestroyTooltip or the end of the dialog.
  return tooltips_.back().get();
}

bool DialogWindow::DestroyTooltip(HWND handle) {
  auto it = std::find_if(tooltips_.begin(), tooltips_.end(),
                         [handle](const auto& t) { return t->handle() == handle; });
  if (it == tooltips_.end()) return false;
  // The controls it covered lose their tip.
  std::vector<ControlWindow*> covered;
  // Gathered before the erase, because the tools go away with their tooltip. The host is told only
  // afterwards, when the tooltip is no longer in the list.
  for (const auto& tool : (*it)->tools()) {
    const HWND window = (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.window;
    if (ControlWindow* c = ControlByHandle(window)) covered.push_back(c);
  }
  tooltips_.erase(it);
  for (ControlWindow* c : covered) ControlChanged(*c);
  return true;
}

// --- User actions -------------------------------------------------------------------

ControlWindow* DialogWindow::Actionable(int id) {
  // The common gate of the actions aimed at one control: the dialog must be enabled and not ended,
  // the control present, enabled and visible.
  if (!Accepting()) return nullptr;
  ControlWindow* control = ControlById(id);
  if (control == nullptr || !control->Enabled() || !control->Visible()) return nullptr;
  return control;
}

bool DialogWindow::UserFocus(int id) {
  ControlWindow* control = Actionable(id);
  if (control == nullptr || !control->CanFocus()) return false;
  MoveFocus(control);
  return true;
}

bool DialogWindow::UserClick(int id) {
  ControlWindow* control = Actionable(id);
  if (control == nullptr) return false;
  const DWORD type = control->Style() & BS_TYPEMASK;
  switch (control->Kind()) {
    case ControlKind::kPushButton:
      break;
    case ControlKind::kCheckBox:
      if (type == BS_AUTOCHECKBOX) {
        // The state changes before BN_CLICKED goes out, so the procedure reads the new one. An
        // indeterminate box becomes checked. Box types other than BS_AUTOCHECKBOX are left to the
        // procedure.
        control->SetCheck(control->Check() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      }
      break;
    case ControlKind::kRadioButton:
      if (type == BS_AUTORADIOBUTTON) CheckInGroup(*control);
      break;
    default:
      return false;
  }
  Notify(*control, BN_CLICKED);
  return true;
}

bool DialogWindow::UserSelect(int id, int index) {
  ControlWindow* control = Actionable(id);
  if (control == nullptr || !control->IsList()) return false;
  // Refused before anything changes, so a user action cannot clear the selection with -1. Choosing
  // the item already selected still notifies.
  if (index < 0 || index >= static_cast<int>(control->ItemCount())) return false;
  control->SetSelection(index);
  if (const int code = control->SelChangeCode(); code >= 0) Notify(*control, code);
  return true;
}

bool DialogWindow::UserEditText(int id, const std::string& text) {
  ControlWindow* control = Actionable(id);
  if (control == nullptr || control->Kind() != ControlKind::kEdit) return false;
  control->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return true;
}

bool DialogWindow::UserClose() {
  if (!Accepting()) return false;
  // Goes through Send, so the procedure sees WM_CLOSE before it turns into a Cancel command. True
  // means the request was delivered, not that the dialog ended.
  Send(WM_CLOSE, 0, 0);
  return true;
}

bool DialogWindow::UserEscape() {
  if (!Accepting()) return false;
  ControlWindow* cancel = ControlById(IDCANCEL);
  // Sent directly: unlike UserClose, no WM_CLOSE comes before the command.
  NotifyCommand(IDCANCEL, BN_CLICKED, cancel ? cancel->handle() : nullptr);
  return true;
}

bool DialogWindow::UserEnter() {
  if (!Accepting()) return false;
  ControlWindow* target = nullptr;
  for (auto& c : controls_) {
    if (c->IsDefault()) {
      target = c.get();
      break;
    }
  }
  // A disabled default button blocks Enter. Only when there is no default button at all does the
  // command fall back to IDOK, with a null handle.
  if (target != nullptr && !target->Enabled()) return false;
  NotifyCommand(target ? target->Id() : IDOK, BN_CLICKED, target ? target->handle() : nullptr);
  return true;
}

}  // namespace trbwin32::dialog
