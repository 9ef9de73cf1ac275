// The working record of a card's settings dialog, from opening to OK.
#include "ConfigDlg/card_dialog.h"

#include "core/settings_store.h"

namespace qel {

BOOL CardDialog::Open(HWND dialog, LPARAM /*param*/) {
  if (!AllocateWorkingRecord(&working_)) {
    EndDialog(dialog, -1);
    return FALSE;
  }
  Show(dialog, working_.settings);
  return TRUE;
}

bool CardDialog::Accept(HWND dialog) {
  // A refused control keeps the dialog open with what was read so far.
  if (!Take(dialog, working_.settings)) return false;
  RegisterKernelService();
  WriteDeviceSettings(working_.settings);
  ReleaseWorkingRecord(&working_);
  return true;
}

void CardDialog::Discard(HWND /*dialog*/) { ReleaseWorkingRecord(&working_); }

BOOL CardDialog::Control(HWND dialog, int id, int code) {
  return Edit(dialog, id, code, working_.settings);
}

// Ended some other way than OK or Cancel: nothing is written.
void CardDialog::Close() { ReleaseWorkingRecord(&working_); }

}  // namespace qel
