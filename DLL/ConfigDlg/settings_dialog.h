// What every settings dialog's procedure does the same way: the OK, Cancel,
// About and Help buttons, and its end. A dialog is an object of a class
// derived from SettingsDialog; its procedure hands every message to
// Procedure().
#pragma once

#include <windows.h>

namespace qel {

class SettingsDialog {
 public:
  // WM_INITDIALOG: Open(). WM_COMMAND: with something to edit, OK asks
  // Accept() and ends the dialog with 0 when it agrees; Cancel calls
  // Discard() and ends it with 0; About shows the About box; Help does
  // nothing (there is no help file); anything else goes to Control(). With
  // nothing to edit, Unedited(). WM_DESTROY, however the dialog ended:
  // Close().
  INT_PTR Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  explicit constexpr SettingsDialog(int help_id) : help_id_(help_id) {}
  ~SettingsDialog() = default;

  // Fills the controls from the creation parameter; the message's result.
  virtual BOOL Open(HWND dialog, LPARAM param) = 0;
  // Whether the dialog has a record to edit (false before Open took one,
  // when it could not, and after the dialog ended).
  virtual bool Editing() const = 0;
  // OK: takes the controls into the record. False keeps the dialog open
  // (the dialog has told the user why).
  virtual bool Accept(HWND dialog) = 0;
  // Cancel: drops the edits.
  virtual void Discard(HWND dialog) = 0;
  // The dialog's own controls; FALSE for a notification it does not handle.
  virtual BOOL Control(HWND /*dialog*/, int /*id*/, int /*code*/) { return FALSE; }
  // A command while there is nothing to edit; by default ignored.
  virtual BOOL Unedited(HWND /*dialog*/, int /*id*/) { return FALSE; }
  // WM_DESTROY: frees what Open took.
  virtual void Close() = 0;

 private:
  BOOL Command(HWND dialog, int id, int code);

  int help_id_;
};

}  // namespace qel
