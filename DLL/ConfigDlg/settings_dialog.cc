// The message handling every settings dialog shares.
#include "ConfigDlg/settings_dialog.h"

#include "ConfigDlg/config_common.h"
#include "resources/resource.h"

namespace qel {

// Routes a dialog's messages to the virtual hooks of the derived class. Command() tests Editing()
// before it looks at the button, so Accept(), Discard() and Control() run only while there is a
// record. Cleanup hangs on WM_DESTROY rather than on the buttons, so it covers every way of
// ending.
INT_PTR SettingsDialog::Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return Open(dialog, lparam);
    case WM_COMMAND:
      // Some notification codes are negative, such as CBN_ERRSPACE (-1); the cast to short
      // restores the sign that HIWORD drops.
      return Command(dialog, LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
    case WM_DESTROY:
      Close();
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL SettingsDialog::Command(HWND dialog, int id, int code) {
  if (!Editing()) return Unedited(dialog, id);
  if (id == IDOK) {
    if (!Accept(dialog)) return FALSE;  // stays open
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (id == IDCANCEL) {
    Discard(dialog);
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (id == IDC_ABOUT) return static_cast<BOOL>(RunAboutBox(dialog));
  if (id == help_id_) return TRUE;  // no help file
  return Control(dialog, id, code);
}

}  // namespace qel
