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

std::int32_t CurrentBoardId = 0;

}  // namespace qel

extern "C" QEL_API int32_t DeviceConfig(uint32_t device_number, int32_t board_id,
                                        void* parent_window) {
  // Kept also for a board without a dialog.
  qel::CurrentDeviceNumber = device_number;
  qel::CurrentBoardId = board_id;

  int resource;
  DLGPROC proc;
  switch (board_id) {
    case kBoardTrb620:
    case kBoardTrb621:
    case kBoardTrb622:
      resource = IDD_TRB620;
      proc = qel::Trb620DlgProc;
      break;
    case kBoardTrb640:
      resource = IDD_TRB640;
      proc = qel::Trb640DlgProc;
      break;
    case kBoardTrb660:
      resource = IDD_TRB660;
      proc = qel::Trb660DlgProc;
      break;
    case kBoardTrb650:
      resource = IDD_TRB650;
      proc = qel::Trb650DlgProc;
      break;
    case kBoardTrb610:
      resource = IDD_TRB610;
      proc = qel::Trb610DlgProc;
      break;
    case kBoardTrb630:
      resource = IDD_TRB630;
      proc = qel::Trb630DlgProc;
      break;
    case kBoardTrb623:
      resource = IDD_TRB623;
      proc = qel::Trb623DlgProc;
      break;
    default:
      return ErrNotSupported;
  }
  qel::EnsureDialogTemplates();
  return static_cast<int32_t>(DialogBoxParamA(qel::ModuleInstance, MAKEINTRESOURCEA(resource),
                                              static_cast<HWND>(parent_window), proc, 0));
}
