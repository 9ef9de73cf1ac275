// The About box (template 101), reached from every dialog's About button.
#include <windows.h>

#include "ConfigDlg/config_common.h"
#include "core/library_instance.h"
#include "resources/resource.h"

namespace qel {
namespace {

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunAboutBox(HWND dialog) {
  return DialogBoxParamA(module_instance, MAKEINTRESOURCEA(IDD_ABOUT), dialog, AboutDlgProc, 0) !=
         0;
}

}  // namespace qel
