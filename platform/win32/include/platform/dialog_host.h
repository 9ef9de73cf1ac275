// Dialog hosts: what shows the dialog manager's windows to a user.
//
// The dialog manager (win32/user.h) keeps the whole state of every dialog
// and control: texts, list items and their data, selections, checks, enabled
// flags, focus, tooltips. A host only presents that state and turns the
// user's actions into the manager's user actions (DialogView::User...), which
// change the state as the real control would and send the dialog procedure
// the notifications the user's action causes.
//
// Hosts: the Qt Widgets host, a plugin loaded at run time (libtrbdialogs_qt
// next to libtrbwin32, or the file named by TRB_DIALOG_HOST), and the scripted
// host of tests (platform/scripted_dialog_host.h). The Qt host is loaded the
// first time a dialog is needed and no host was set.
//
// Everything here runs on the user-interface thread, synchronously.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "win32/types.h"
#include "win32/user.h"

namespace platform {

inline constexpr const char* kDialogHostEnvironmentVariable = "TRB_DIALOG_HOST";
// File name of the Qt host plugin, looked for next to libtrbwin32.
inline constexpr const char* kQtDialogHostFileName = "libtrbdialogs_qt.so";
// The plugin's entry: extern "C" DialogHost* TrbCreateDialogHost(int
// interface_version); null when it cannot serve (no display).
inline constexpr const char* kDialogHostEntryName = "TrbCreateDialogHost";
inline constexpr int kDialogHostInterfaceVersion = 1;

enum class ControlKind {
  kPushButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kStatic,
  kEdit,
  kComboBox,
  kListBox,
};

// A control as a host sees it.
class DialogItemView {
 public:
  virtual HWND Handle() const = 0;
  virtual int Id() const = 0;
  virtual ControlKind Kind() const = 0;
  virtual const DialogItemTemplate& Template() const = 0;
  virtual DWORD Style() const = 0;
  virtual std::string Text() const = 0;
  virtual bool Enabled() const = 0;
  virtual bool Visible() const = 0;
  virtual UINT Check() const = 0;  // BST_UNCHECKED or BST_CHECKED
  // Default push button (BS_DEFPUSHBUTTON).
  virtual bool IsDefault() const = 0;
  // List items of combo and list boxes.
  virtual std::size_t ItemCount() const = 0;
  virtual std::string ItemText(std::size_t index) const = 0;
  virtual LPARAM ItemData(std::size_t index) const = 0;
  virtual int Selection() const = 0;  // -1: none
  // List box tab stops in dialog units (LB_SETTABSTOPS; empty: every 32).
  virtual std::vector<int> TabStops() const = 0;
  // Text of the tooltip tools attached to this control (empty: none).
  virtual std::string Tooltip() const = 0;

 protected:
  ~DialogItemView() = default;
};

// A dialog as a host sees it, with the user actions a host forwards.
class DialogView {
 public:
  virtual HWND Handle() const = 0;
  virtual const DialogTemplate& Template() const = 0;
  virtual std::string Title() const = 0;
  // The owner window (a dialog of this process) or null.
  virtual HWND Owner() const = 0;
  virtual bool Enabled() const = 0;
  virtual std::size_t ControlCount() const = 0;
  virtual DialogItemView& ControlAt(std::size_t index) = 0;
  // The first control with identifier `id`, or null.
  virtual DialogItemView* Control(int id) = 0;
  virtual HWND Focus() const = 0;
  virtual bool Ended() const = 0;
  virtual INT_PTR Result() const = 0;

  // User actions. Each changes the state as the user's action on the real
  // control would and sends the dialog procedure the resulting
  // notifications; false (and nothing happens) when the control is missing,
  // disabled, of the wrong kind, or the dialog is disabled or ended.
  //
  // The keyboard focus moves to the control (kill-focus notification of the
  // old one, set-focus notification of the new one). Hosts whose toolkit
  // reports focus changes itself call this for them.
  virtual bool UserFocus(int id) = 0;
  // A click on a button: auto radio buttons check themselves and uncheck the
  // others of their group, auto check boxes toggle; then BN_CLICKED. The
  // focus does not move (see UserFocus).
  virtual bool UserClick(int id) = 0;
  // The user picks entry `index` of a combo or list box: selection set, then
  // CBN_SELCHANGE (or LBN_SELCHANGE with LBS_NOTIFY).
  virtual bool UserSelect(int id, int index) = 0;
  // The user changes an edit's text: text set, then EN_CHANGE.
  virtual bool UserEditText(int id, const std::string& text) = 0;
  // The close box: WM_CLOSE to the procedure, which the system turns into
  // WM_COMMAND IDCANCEL when the procedure does not handle it.
  virtual bool UserClose() = 0;
  // The Escape key: WM_COMMAND IDCANCEL.
  virtual bool UserEscape() = 0;
  // The Enter key: WM_COMMAND with the default push button's identifier
  // (IDOK when there is none).
  virtual bool UserEnter() = 0;

  // The host's own object for this dialog (its window).
  virtual void* HostData() const = 0;
  virtual void SetHostData(void* data) = 0;

 protected:
  ~DialogView() = default;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // The dialog's controls exist and WM_INITDIALOG has not been sent yet:
  // build the host's window for it (hidden). False when it cannot be shown
  // (no display): DialogBoxParamA then returns -1.
  virtual bool CreateDialogWindow(DialogView& dialog) = 0;
  // WM_INITDIALOG has been handled: show the dialog and run its modal loop
  // until EndModal. Returns at once when the dialog already ended.
  virtual void RunModal(DialogView& dialog) = 0;
  // EndDialog was called: leave RunModal once the current action returns.
  virtual void EndModal(DialogView& dialog) = 0;
  virtual void DestroyDialogWindow(DialogView& dialog) = 0;

  // The program changed a control's state (items, selection, check, text,
  // enabled, tooltip) or the dialog's (title, enabled).
  virtual void ControlChanged(DialogView& dialog, DialogItemView& control) = 0;
  virtual void DialogChanged(DialogView& dialog) = 0;

  // A modal message box owned by `owner` (null: none). Returns IDOK,
  // IDCANCEL, ... or 0 when it cannot be shown.
  virtual int MessageBox(DialogView* owner, const std::string& text, const std::string& caption,
                         UINT type) = 0;
};

// Installs `host` (not owned) for every later dialog; nullptr goes back to
// loading the Qt host plugin. Not while a dialog is open.
WIN32_API void SetDialogHost(DialogHost* host);
// The host in use, loading the plugin if needed; null when none can be had
// (GetLastError tells why).
WIN32_API DialogHost* CurrentDialogHost();

// Called by hosts once a dialog is shown and its modal loop runs; calls the
// hook installed below (tests drive real widgets from there).
using DialogShownHook = std::function<void(DialogView&)>;
WIN32_API void SetDialogShownHook(DialogShownHook hook);
WIN32_API void NotifyDialogShown(DialogView& dialog);
WIN32_API bool HasDialogShownHook();

// The dialog view of a dialog window handle, or null.
WIN32_API DialogView* FindDialogView(HWND dialog);

}  // namespace platform
