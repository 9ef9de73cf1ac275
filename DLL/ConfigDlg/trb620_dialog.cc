// Dialog 102: the TRB-620, TRB-621 and TRB-622 analog input cards.
#include <windows.h>

#include "ConfigDlg/analog_input_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "core/library_instance.h"
#include "core/settings_store.h"
#include "resources/resource.h"

namespace qel {
namespace {

constexpr AnalogInputControls kControls = {
    IDC_620_BASE,       IDC_620_IRQ,         IDC_620_SINGLE_ENDED, IDC_620_DIFFERENTIAL,
    IDC_620_CLOCK_1MHZ, IDC_620_CLOCK_10MHZ, IDC_620_DMA1,         IDC_620_DMA3,
};
constexpr std::uint32_t kIoPortCount = 16;

WorkingRecord working;

BOOL Initialise(HWND dialog) {
  if (!AllocateWorkingRecord(&working)) {
    EndDialog(dialog, -1);
    return FALSE;
  }
  DeviceSettings* s = working.settings;
  FillAnalogInputLists(dialog, kControls);
  AddAnalogInputToolTips(dialog, kControls);
  AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB driver");
  AddItemToolTip(dialog, IDC_620_HELP, "Read the help file");
  AddItemToolTip(dialog, IDC_620_OPTIONS, "Daughter card and other settings");
  // Three cards share the dialog: the board ID asked for is the default.
  if (!ReadStoredSettings(s, {kTrb620, kTrb621, kTrb622})) {
    SetAnalogInputDefaults(s, static_cast<std::uint32_t>(CurrentBoardId), kIoPortCount);
  }
  ShowAnalogInput(dialog, kControls, *s);
  return TRUE;
}

BOOL Command(HWND dialog, int id) {
  DeviceSettings* s = working.settings;
  if (s == nullptr) return FALSE;
  switch (id) {
    case IDC_620_SINGLE_ENDED:
      // At once, so the expansion dialog opened next sees the channel mode.
      s->ChanConfig = kSingleEnded;
      return TRUE;
    case IDC_620_DIFFERENTIAL:
      s->ChanConfig = kDifferential;
      return TRUE;
    case IDOK:
      ReadAnalogInput(dialog, kControls, s);
      RegisterKernelService();
      WriteDeviceSettings(s);
      ReleaseWorkingRecord(&working);
      EndDialog(dialog, 0);
      return TRUE;
    case IDCANCEL:
      ReleaseWorkingRecord(&working);
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_620_OPTIONS:
      DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_EXPANSION), dialog, ExpansionDlgProc620,
                      reinterpret_cast<LPARAM>(s));
      return TRUE;
    case IDC_ABOUT:
      return static_cast<BOOL>(RunAboutBox(dialog));
    case IDC_620_HELP:
      return TRUE;  // no help file
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK Trb620DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return Initialise(dialog);
    case WM_COMMAND:
      return Command(dialog, LOWORD(wparam));
    case WM_DESTROY:
      // Ended some other way than OK or Cancel: nothing is written.
      ReleaseWorkingRecord(&working);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace qel
