// Dialog 102: the TRB-620, TRB-621 and TRB-622 analog input cards.
#include <windows.h>

#include "ConfigDlg/analog_input_dialog.h"
#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "core/library_instance.h"
#include "resources/resource.h"

namespace qel {
namespace {

// Shows and reads back the analog input settings through helpers that take kControls, the table of
// this dialog's identifiers. Show() fills the lists before ShowAnalogInput() sets the controls
// from the record. Edit() writes the channel mode straight into that record and passes the same
// record to the expansion dialog, while the other controls wait for Take().
constexpr AnalogInputControls kControls = {
    IDC_620_BASE,       IDC_620_IRQ,         IDC_620_SINGLE_ENDED, IDC_620_DIFFERENTIAL,
    IDC_620_CLOCK_1MHZ, IDC_620_CLOCK_10MHZ, IDC_620_DMA1,         IDC_620_DMA3,
};
constexpr std::uint32_t kIoPortCount = 16;

class Trb620Dialog final : public CardDialog {
 public:
  constexpr Trb620Dialog() : CardDialog(IDC_620_HELP) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override {
    FillAnalogInputLists(dialog, kControls);
    AddAnalogInputToolTips(dialog, kControls);
    AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB driver");
    AddItemToolTip(dialog, IDC_620_HELP, "Read the help file");
    AddItemToolTip(dialog, IDC_620_OPTIONS, "Daughter card and other settings");
    // Three cards share the dialog: the board ID asked for is the default.
    if (!ReadStoredSettings(s, {kBoardTrb620, kBoardTrb621, kBoardTrb622})) {
      // Reached only when no stored settings were read for any of the three boards; otherwise
      // current_board_id plays no part here.
      SetAnalogInputDefaults(s, static_cast<std::uint32_t>(current_board_id), kIoPortCount);
    }
    ShowAnalogInput(dialog, kControls, *s);
  }

  bool Take(HWND dialog, DeviceSettings* s) override {
    ReadAnalogInput(dialog, kControls, s);
    return true;
  }

  BOOL Edit(HWND dialog, int id, int /*code*/, DeviceSettings* s) override {
    switch (id) {
      case IDC_620_SINGLE_ENDED:
        // At once, so the expansion dialog opened next sees the channel mode.
        s->ChanConfig = kSingleEnded;
        return TRUE;
      case IDC_620_DIFFERENTIAL:
        s->ChanConfig = kDifferential;
        return TRUE;
      case IDC_620_OPTIONS:
        // The call is modal: it disables this dialog and returns once the expansion dialog has
        // ended, so `s` has to stay valid until then.
        DialogBoxParamA(module_instance, MAKEINTRESOURCEA(IDD_EXPANSION), dialog,
                        ExpansionDlgProc620, reinterpret_cast<LPARAM>(s));
        return TRUE;
      default:
        // Changes to the address, interrupt, clock and DMA controls need no action here, since
        // Take() collects them.
        return FALSE;
    }
  }
};

Trb620Dialog dialog620;

}  // namespace

INT_PTR CALLBACK Trb620DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog620.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
