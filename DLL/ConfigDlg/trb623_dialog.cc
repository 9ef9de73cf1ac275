// Dialog 111: the TRB-623 analog I/O card, the analog input settings plus the
// reference and range of its D/A output.
#include <windows.h>

#include "ConfigDlg/analog_input_dialog.h"
#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "core/library_instance.h"
#include "resources/resource.h"

namespace qel {
namespace {

// Adds one analog output, kept in output block 0, to the analog input settings handled by the
// shared helpers. Show() loads the record or defaults and sets the reference buttons and the range
// list; Take() reads the input controls first and then the output through ReadOutputRange(). In
// between, Edit() stores the channel mode at once, but for the reference it only enables or
// disables the range list.
constexpr AnalogInputControls kControls = {
    IDC_623_BASE,       IDC_623_IRQ,         IDC_623_SINGLE_ENDED, IDC_623_DIFFERENTIAL,
    IDC_623_CLOCK_1MHZ, IDC_623_CLOCK_10MHZ, IDC_623_DMA1,         IDC_623_DMA3,
};
constexpr std::uint32_t kIoPortCount = 22;

// Entries of the output range list (internal reference only).
constexpr int kRange0To5V = 0;
// These are list positions, so they follow the order of the AddListEntry() calls in Show().
constexpr int kRange0To10V = 1;

void ReadOutputRange(HWND dialog, AoChannelSettings* ao) {
  // 0 is internal and 1 external. Only a checked internal button gives 0, so with neither button
  // checked the reference is stored as external.
  ao->reference = IsDlgButtonChecked(dialog, IDC_623_REF_INTERNAL) == BST_CHECKED ? 0 : 1;
  if (ao->reference != 0) {
    // With the external reference the range is kept as +/-10 V.
    ao->voltage_high = 10.0f;
    ao->voltage_low = -10.0f;
    // Leaves before the list is read: it is disabled in this mode but can still hold the internal
    // range selected earlier.
    return;
  }
  switch (ListSelection(dialog, IDC_623_VOLTAGE)) {
    case kRange0To5V:
      ao->voltage_high = 5.0f;
      ao->voltage_low = 0.0f;
      break;
    case kRange0To10V:
      ao->voltage_high = 10.0f;
      ao->voltage_low = 0.0f;
      break;
    default:
      break;  // nothing selected: the range stays
  }
}

class Trb623Dialog final : public CardDialog {
 public:
  constexpr Trb623Dialog() : CardDialog(IDC_623_HELP) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override {
    FillAnalogInputLists(dialog, kControls);
    AddListEntry(dialog, IDC_623_VOLTAGE, "0-5V");
    AddListEntry(dialog, IDC_623_VOLTAGE, "0-10V");
    AddAnalogInputToolTips(dialog, kControls);
    AddItemToolTip(dialog, IDC_623_REF_EXTERNAL, "Set AO Voltage Reference Mode to External");
    AddItemToolTip(dialog, IDC_623_REF_INTERNAL, "Set AO Voltage Reference Mode to Internal");
    AddItemToolTip(dialog, IDC_623_VOLTAGE, "AO Channel range setting");
    AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB driver");
    AddItemToolTip(dialog, IDC_623_HELP, "Read the help file");
    if (!ReadStoredSettings(s, {kBoardTrb623})) {
      SetAnalogInputDefaults(s, kBoardTrb623, kIoPortCount);
      // Internal reference with 5/0 V, which the code below shows as "0-5V".
      s->ao[0].reference = 0;
      s->ao[0].voltage_high = 5.0f;
      s->ao[0].voltage_low = 0.0f;
    }
    ShowAnalogInput(dialog, kControls, *s);
    const AoChannelSettings& ao = s->ao[0];
    if (ao.reference == 0) {
      // CheckRadioButton clears each button between the first and last identifier before checking
      // one, so the internal identifier must be the lower and no unrelated button may lie between
      // the two.
      CheckRadioButton(dialog, IDC_623_REF_INTERNAL, IDC_623_REF_EXTERNAL, IDC_623_REF_INTERNAL);
      EnableWindow(GetDlgItem(dialog, IDC_623_VOLTAGE), TRUE);
      // Only a high end of exactly 5.0 selects "0-5V"; any other value shows as "0-10V". 5.0 is
      // exact in a float, so the value stored by ReadOutputRange() compares equal.
      SelectListIndex(dialog, IDC_623_VOLTAGE,
                      ao.voltage_high == 5.0f ? kRange0To5V : kRange0To10V);
    } else {
      CheckRadioButton(dialog, IDC_623_REF_INTERNAL, IDC_623_REF_EXTERNAL, IDC_623_REF_EXTERNAL);
      EnableWindow(GetDlgItem(dialog, IDC_623_VOLTAGE), FALSE);
      // The list has no entry for the +/-10 V kept with an external reference, so no index is
      // given.
      SelectListIndex(dialog, IDC_623_VOLTAGE, -1);
    }
  }

  bool Take(HWND dialog, DeviceSettings* s) override {
    ReadAnalogInput(dialog, kControls, s);
    ReadOutputRange(dialog, &s->ao[0]);
    return true;
  }

  BOOL Edit(HWND dialog, int id, int /*code*/, DeviceSettings* s) override {
    switch (id) {
      case IDC_623_SINGLE_ENDED:
        // Stored now rather than in Take(), because the expansion dialog opened from here is given
        // the same record.
        s->ChanConfig = kSingleEnded;
        return TRUE;
      case IDC_623_DIFFERENTIAL:
        s->ChanConfig = kDifferential;
        return TRUE;
      case IDC_623_REF_INTERNAL:
        // The record is left alone here; ReadOutputRange() looks at the button itself when Take()
        // runs.
        EnableWindow(GetDlgItem(dialog, IDC_623_VOLTAGE), TRUE);
        return TRUE;
      case IDC_623_REF_EXTERNAL:
        EnableWindow(GetDlgItem(dialog, IDC_623_VOLTAGE), FALSE);
        return TRUE;
      case IDC_623_OPTIONS:
        // Modal, so `s` stays in use by the expansion dialog until this call returns.
        DialogBoxParamA(module_instance, MAKEINTRESOURCEA(IDD_EXPANSION), dialog,
                        ExpansionDlgProc623, reinterpret_cast<LPARAM>(s));
        return TRUE;
      default:
        return FALSE;
    }
  }
};

Trb623Dialog dialog623;

}  // namespace

INT_PTR CALLBACK Trb623DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog623.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
