// DeviceConfig: the settings dialog of a card type.
#include <windows.h>

#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "core/library_instance.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "resources/dialog_templates.h"
#include "resources/resource.h"

namespace qel {

std::int32_t current_board_id = 0;

namespace {

// The dialog of each card: its template and procedure.
struct BoardDialog {
  std::int32_t board_id;
  int resource;
  DLGPROC proc;
};

// The TRB-620, 621 and 622 share one template and one procedure. The creation parameter is 0 for
// each row, so the card's ID reaches a procedure only through `current_board_id`.
const BoardDialog kBoardDialogs[] = {
    {kBoardTrb620, IDD_TRB620, Trb620DlgProc}, {kBoardTrb621, IDD_TRB620, Trb620DlgProc},
    {kBoardTrb622, IDD_TRB620, Trb620DlgProc}, {kBoardTrb640, IDD_TRB640, Trb640DlgProc},
    {kBoardTrb660, IDD_TRB660, Trb660DlgProc}, {kBoardTrb650, IDD_TRB650, Trb650DlgProc},
    {kBoardTrb610, IDD_TRB610, Trb610DlgProc}, {kBoardTrb630, IDD_TRB630, Trb630DlgProc},
    {kBoardTrb623, IDD_TRB623, Trb623DlgProc},
};

}  // namespace
}  // namespace qel

extern "C" QEL_API int32_t DeviceConfig(uint32_t device_number, int32_t board_id,
                                        void* parent_window) {
  // Kept also for a board without a dialog.
  qel::CurrentDeviceNumber = device_number;
  // Both globals have to be set before DialogBoxParamA, which is modal and returns only after the
  // dialog has ended.
  qel::current_board_id = board_id;

  for (const qel::BoardDialog& dialog : qel::kBoardDialogs) {
    if (dialog.board_id != board_id) continue;
    // Comes before DialogBoxParamA, which looks the template up by its identifier, and is skipped
    // for a board without a dialog.
    qel::EnsureDialogTemplates();
    // The result is whatever the procedure gave EndDialog, or -1 when the dialog could not be
    // created.
    return static_cast<int32_t>(DialogBoxParamA(qel::module_instance,
                                                MAKEINTRESOURCEA(dialog.resource),
                                                static_cast<HWND>(parent_window), dialog.proc, 0));
  }
  return ErrNotSupported;
}
