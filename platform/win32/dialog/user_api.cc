// The Win32 user-interface calls over the dialog manager's windows.
#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dialog_window.h"
#include "platform/dialog_host.h"
#include "platform/dialog_template.h"
#include "win32/kernel.h"
#include "win32/user.h"

namespace trbwin32::dialog {
namespace {

using platform::DialogHost;

// Dialogs running modally, innermost last.
std::vector<DialogWindow*>& Running() {
  // Allocated once and never freed, so no destructor runs at process exit and code running late in
  // shutdown can still use the list. RunDialog's ModalScope adds and removes entries, and GetFocus
  // reads the last one.
  static auto* running = new std::vector<DialogWindow*>;
  return *running;
}

// Tooltips created without an owner live until DestroyWindow.
std::vector<std::unique_ptr<Tooltip>>& FreeTooltips() {
  // Never freed as a whole, like the list above. Each entry owns its Tooltip, so erasing an entry
  // destroys the window and takes its handle out of the table.
  static auto* tooltips = new std::vector<std::unique_ptr<Tooltip>>;
  return *tooltips;
}

// FindWindow for API calls that must report failure: a null or stale handle sets the last error.
// Callers that treat an unknown window as normal use FindWindow directly and leave the last error
// alone.
Window* Lookup(HWND handle) {
  Window* window = FindWindow(handle);
  if (window == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// The type check is what makes the downcast valid. A control or tooltip handle fails with the same
// error as an unknown handle.
DialogWindow* LookupDialog(HWND handle) {
  Window* window = Lookup(handle);
  if (window == nullptr) return nullptr;
  if (window->type() != Window::Type::kDialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return static_cast<DialogWindow*>(window);
}

// Two failures can be told apart by the last error: a bad dialog handle keeps the error set by
// LookupDialog, while a good dialog without that control reports the identifier as not found.
ControlWindow* LookupItem(HWND dialog, int id) {
  DialogWindow* d = LookupDialog(dialog);
  if (d == nullptr) return nullptr;
  ControlWindow* control = d->ControlById(id);
  if (control == nullptr) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return control;
}

// Restores the owner's state when a modal run ends, however it ends.
class ModalScope {
 public:
  ModalScope(DialogWindow* dialog, DialogWindow* owner) : dialog_(dialog), owner_(owner) {
    // SetEnabled hands back whether the owner was disabled before. With nested runs on one owner,
    // the inner scope finds it already disabled and leaves it so, and only the outer scope enables
    // it again.
    if (owner_) owner_was_disabled_ = owner_->SetEnabled(false);
    Running().push_back(dialog_);
  }
  ~ModalScope() {
    auto& running = Running();
    for (auto it = running.begin(); it != running.end(); ++it) {
      // Removes this dialog by identity rather than popping the last entry, so the list stays
      // right even if the dialog is no longer innermost.
      if (*it == dialog_) {
        running.erase(it);
        break;
      }
    }
    if (owner_) owner_->SetEnabled(!owner_was_disabled_);
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  DialogWindow* dialog_;
  DialogWindow* owner_;
  bool owner_was_disabled_ = false;
};

// Runs one dialog from creation to destruction and returns the EndDialog result, or -1 when it
// cannot be shown or its modal loop returns without EndDialog. The DialogWindow lives on this
// call's frame, so its handle goes stale when the call returns.
INT_PTR RunDialog(const platform::DialogTemplate& tmpl, HWND owner_handle, DLGPROC proc,
                  LPARAM init_param) {
  // The owner is the dialog of the window given; a window this layer does
  // not know (another toolkit's) leaves the dialog without owner.
  DialogWindow* owner = nullptr;
  if (Window* w = FindWindow(owner_handle)) owner = w->dialog();

  DialogHost* host = platform::CurrentDialogHost();
  if (host == nullptr) return -1;  // last error set by the host loader

  // The owner is passed as its dialog's handle, so a caller that names a control as owner still
  // gets the dialog around it.
  auto dialog = std::make_unique<DialogWindow>(tmpl, owner ? owner->handle() : nullptr, proc);
  if (!dialog->CreateControls()) return -1;
  if (!host->CreateDialogWindow(*dialog)) {
    SetLastError(ERROR_NOT_READY);
    return -1;
  }
  // Attached only after the host has built its window, so the dialog holds no host while its
  // controls are being created.
  dialog->set_host(host);

  INT_PTR result = -1;
  {
    ModalScope scope(dialog.get(), owner);
    // Chosen before WM_INITDIALOG because the message carries this control's handle in wParam. The
    // procedure may disable it, so it is tested again before it gets the focus.
    ControlWindow* first = dialog->FirstFocusable();
    const INT_PTR focus_default = dialog->Call(
        WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->handle() : nullptr), init_param);
    // A nonzero answer asks for the default focus; zero means the procedure placed the focus
    // itself, so it is left alone.
    if (focus_default && !dialog->Ended()) {
      // The first tab stop, unless initialisation disabled it.
      dialog->MoveFocus(first && first->CanFocus() ? first : dialog->FirstFocusable());
    }
    // EndDialog may already have been called during WM_INITDIALOG. The modal loop is then skipped
    // and the result is taken straight away.
    if (!dialog->Ended()) host->RunModal(*dialog);
    // A host that returns without EndDialog lost its window.
    result = dialog->Ended() ? dialog->Result() : -1;
    // Sent while the scope is still open, so the dialog is still listed as running and its owner
    // still disabled. The result was read before this, so an EndDialog call made here no longer
    // changes the return value.
    dialog->Call(WM_DESTROY, 0, 0);
  }
  // The scope has closed by now, so the owner is enabled again before the host's window
  // disappears.
  host->DestroyDialogWindow(*dialog);
  dialog->set_host(nullptr);
  return result;
}

}  // namespace
}  // namespace trbwin32::dialog

using trbwin32::dialog::ControlWindow;
using trbwin32::dialog::DialogWindow;
using trbwin32::dialog::FindWindow;
using trbwin32::dialog::Tooltip;
using trbwin32::dialog::Window;
namespace dlg = trbwin32::dialog;

namespace platform {
// Leaves the last error untouched, unlike LookupDialog, so hosts and tests can probe handles
// freely.
WIN32_API DialogView* FindDialogView(HWND dialog) {
  Window* window = FindWindow(dialog);
  if (window == nullptr || window->type() != Window::Type::kDialog) return nullptr;
  return static_cast<DialogWindow*>(window);
}
}  // namespace platform

extern "C" {

WIN32_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                         LPARAM init_param) {
  // Templates are found by number only: MAKEINTRESOURCEA(101) is a pointer whose value is 101 and
  // becomes resource 101. A real string name yields no template and fails as not found.
  const platform::DialogTemplate* tmpl =
      IS_INTRESOURCE(name) ? platform::FindDialogTemplate(
                                 instance, static_cast<int>(reinterpret_cast<ULONG_PTR>(name)))
                           : nullptr;
  if (tmpl == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return dlg::RunDialog(*tmpl, owner, proc, init_param);
}

// Records the result and returns to the caller. The dialog window itself is destroyed later by
// RunDialog, after the modal loop has been left.
WIN32_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  DialogWindow* d = dlg::LookupDialog(dialog);
  if (d == nullptr) return FALSE;
  d->End(result);
  return TRUE;
}

WIN32_API HWND WINAPI GetDlgItem(HWND dialog, int id) {
  ControlWindow* control = dlg::LookupItem(dialog, id);
  return control ? control->handle() : nullptr;
}

WIN32_API int WINAPI GetDlgCtrlID(HWND control) {
  Window* window = dlg::Lookup(control);
  // A dialog or tooltip gives 0 without setting the last error; only an unknown handle sets it.
  if (window == nullptr || window->type() != Window::Type::kControl) return 0;
  return static_cast<ControlWindow*>(window)->Id();
}

WIN32_API HWND WINAPI GetParent(HWND window) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return nullptr;
  switch (w->type()) {
    case Window::Type::kControl:
      return w->dialog()->handle();
    case Window::Type::kTooltip:
      // The window given as parent at creation, which can be a control and not just a dialog.
      return static_cast<Tooltip*>(w)->owner();
    case Window::Type::kDialog:
      return static_cast<DialogWindow*>(w)->Owner();
  }
  return nullptr;
}

WIN32_API BOOL WINAPI IsWindow(HWND window) { return FindWindow(window) != nullptr; }

WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = dlg::Lookup(window);
  return w ? w->Send(message, wparam, lparam) : 0;
}

WIN32_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  ControlWindow* control = dlg::LookupItem(dialog, id);
  return control ? control->Send(message, wparam, lparam) : 0;
}

WIN32_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  ControlWindow* control = dlg::LookupItem(dialog, id);
  if (control == nullptr) return FALSE;
  // Only a positive answer to WM_SETTEXT counts as success, so zero and negative error codes both
  // become FALSE.
  return control->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) > 0;
}

WIN32_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  // Emptied before the lookup, so the caller holds a valid empty string even when the dialog or
  // control is not found.
  if (text != nullptr && size > 0) text[0] = '\0';
  ControlWindow* control = dlg::LookupItem(dialog, id);
  if (control == nullptr || text == nullptr || size <= 0) return 0;
  return static_cast<UINT>(
      control->Send(WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

WIN32_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  return w->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) > 0;
}

WIN32_API int WINAPI GetWindowTextA(HWND window, LPSTR text, int size) {
  if (text != nullptr && size > 0) text[0] = '\0';
  Window* w = dlg::Lookup(window);
  if (w == nullptr || text == nullptr || size <= 0) return 0;
  return static_cast<int>(
      w->Send(WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

WIN32_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  ControlWindow* control = dlg::LookupItem(dialog, id);
  if (control == nullptr) return FALSE;
  // The answer is ignored: TRUE means the control was found, not that it is a button able to hold
  // a check.
  control->Send(BM_SETCHECK, check, 0);
  return TRUE;
}

WIN32_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  ControlWindow* control = dlg::LookupItem(dialog, id);
  return control ? static_cast<UINT>(control->Send(BM_GETCHECK, 0, 0)) : 0;
}

WIN32_API BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check) {
  DialogWindow* d = dlg::LookupDialog(dialog);
  if (d == nullptr) return FALSE;
  for (std::size_t i = 0; i < d->ControlCount(); ++i) {
    auto& control = static_cast<ControlWindow&>(d->ControlAt(i));
    // The group is a range of identifiers, wherever the controls stand in the template. With first
    // 10, last 12 and check 11, control 11 is checked and 10 and 12 are cleared; a check value
    // outside the range clears them all.
    if (control.Id() >= first && control.Id() <= last) {
      control.SetCheck(control.Id() == check ? BST_CHECKED : BST_UNCHECKED);
    }
  }
  return TRUE;
}

WIN32_API BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  switch (w->type()) {
    case Window::Type::kControl:
      // Returns the previous state as the system call does, nonzero when the window was disabled
      // before, and not whether the change succeeded.
      return static_cast<ControlWindow*>(w)->SetEnabled(enable != FALSE);
    case Window::Type::kDialog:
      return static_cast<DialogWindow*>(w)->SetEnabled(enable != FALSE);
    case Window::Type::kTooltip:
      return FALSE;
  }
  return FALSE;
}

WIN32_API BOOL WINAPI IsWindowEnabled(HWND window) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  switch (w->type()) {
    case Window::Type::kControl:
      return static_cast<ControlWindow*>(w)->Enabled();
    case Window::Type::kDialog:
      return static_cast<DialogWindow*>(w)->Enabled();
    case Window::Type::kTooltip:
      return TRUE;
  }
  return FALSE;
}

WIN32_API HWND WINAPI SetFocus(HWND window) {
  // Read before MoveFocus changes it. It comes from the innermost running dialog, which need not
  // be the dialog of the control given.
  const HWND previous = GetFocus();
  Window* w = dlg::Lookup(window);
  if (w == nullptr || w->type() != Window::Type::kControl) return nullptr;
  auto* control = static_cast<ControlWindow*>(w);
  // A control that cannot take the focus leaves it where it is. Null is also the answer when
  // nothing had the focus before, so it does not by itself mean failure.
  if (!control->CanFocus()) return nullptr;
  control->dialog()->MoveFocus(control);
  return previous;
}

WIN32_API HWND WINAPI GetFocus() {
  auto& running = dlg::Running();
  return running.empty() ? nullptr : running.back()->Focus();
}

WIN32_API BOOL WINAPI DestroyWindow(HWND window) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  if (w->type() != Window::Type::kTooltip) {
    // Dialogs end with EndDialog; their controls go with them.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A tooltip attached to a dialog is owned by that dialog, which has to release it; only the
  // others are in the free list.
  if (DialogWindow* d = w->dialog()) return d->DestroyTooltip(window);
  auto& free_tooltips = dlg::FreeTooltips();
  for (auto it = free_tooltips.begin(); it != free_tooltips.end(); ++it) {
    if ((*it)->handle() == window) {
      // Destroys the Tooltip, so w dangles from here on and the handle is no longer found.
      free_tooltips.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

WIN32_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  platform::DialogHost* host = platform::CurrentDialogHost();
  // 0 is the system's failure value for message boxes, distinct from every button identifier.
  if (host == nullptr) return 0;
  DialogWindow* owner_dialog = nullptr;
  // An unknown owner is not an error: the box is simply shown without one.
  if (Window* w = FindWindow(owner)) owner_dialog = w->dialog();
  return host->MessageBox(owner_dialog, text ? text : "", caption ? caption : "Error", type);
}

WIN32_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR /*window_name*/,
                                      DWORD style, int /*x*/, int /*y*/, int /*width*/,
                                      int /*height*/, HWND parent, HMENU /*menu*/,
                                      HINSTANCE /*instance*/, LPVOID /*param*/) {
  // The order matters: a class given as an atom is a small number in a pointer, and strcasecmp
  // would read through it. Class names compare without regard to case, and tooltips are the one
  // class accepted.
  if (class_name == nullptr || IS_INTRESOURCE(class_name) ||
      strcasecmp(class_name, TOOLTIPS_CLASSA) != 0) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Window* owner = nullptr;
  if (parent != nullptr) {
    owner = dlg::Lookup(parent);
    if (owner == nullptr) return nullptr;
  }
  // A tooltip belongs to its owner's dialog and is destroyed with it.
  if (owner != nullptr && owner->dialog() != nullptr) {
    return owner->dialog()->AddTooltip(parent, style, ex_style)->handle();
  }
  auto& free_tooltips = dlg::FreeTooltips();
  // Reached without a parent, or with a parent that has no dialog, such as another free tooltip.
  // The list owns the window until DestroyWindow is called with the handle returned.
  free_tooltips.push_back(std::make_unique<Tooltip>(nullptr, parent, style, ex_style));
  return free_tooltips.back()->handle();
}

WIN32_API BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int /*x*/, int /*y*/, int /*cx*/,
                                   int /*cy*/, UINT flags) {
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  // Placement belongs to the host; only a tooltip's topmost order is kept.
  if (w->type() == Window::Type::kTooltip && !(flags & SWP_NOZORDER)) {
    // Other insert_after values are accepted and change nothing, as are the position and size for
    // every window type.
    if (insert_after == HWND_TOPMOST) static_cast<Tooltip*>(w)->set_topmost(true);
    if (insert_after == HWND_NOTOPMOST) static_cast<Tooltip*>(w)->set_topmost(false);
  }
  return TRUE;
}

WIN32_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Window* w = dlg::Lookup(window);
  if (w == nullptr) return FALSE;
  // Dialog units at the template font's base units, rounded as MulDiv does.
  auto to_pixels = [](int units, int base, int divisor) {
    // Adding half the divisor rounds to the nearest pixel instead of down. A width of 51 units
    // gives (51 * 6 + 2) / 4 = 77 pixels, and a height of 14 gives (14 * 13 + 4) / 8 = 23.
    return static_cast<LONG>((units * base + divisor / 2) / divisor);
  };
  *rect = RECT{0, 0, 0, 0};
  // Sizes come from the template. A tooltip has none, so it reports an empty rectangle and still
  // succeeds.
  if (w->type() == Window::Type::kControl) {
    const auto& item = static_cast<ControlWindow*>(w)->Template();
    rect->right = to_pixels(item.cx, platform::kDefaultBaseUnitX, 4);
    rect->bottom = to_pixels(item.cy, platform::kDefaultBaseUnitY, 8);
  } else if (w->type() == Window::Type::kDialog) {
    const auto& tmpl = static_cast<DialogWindow*>(w)->Template();
    rect->right = to_pixels(tmpl.cx, platform::kDefaultBaseUnitX, 4);
    rect->bottom = to_pixels(tmpl.cy, platform::kDefaultBaseUnitY, 8);
  }
  return TRUE;
}

WIN32_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // Only the structure size is checked; the requested control classes are not looked at, since
  // nothing is registered here.
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
