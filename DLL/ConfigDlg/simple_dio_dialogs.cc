// Dialogs 108 and 109: the TRB-650 and TRB-660 digital I/O cards, one
// dialog under two sets of identifiers, differing in the base-address list.
#include <windows.h>

#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "resources/resource.h"

namespace qel {
namespace {

// Fills, shows and reads back the base address and interrupt of a digital I/O card. One class
// serves both dialogs: a SimpleDioControls table supplies the identifiers, board and first
// address, and the two procedures differ only in the static object they forward to. Show() fills
// the lists before selecting stored or default values in them, and Take() turns the selections
// back into settings.
constexpr std::uint32_t kIoPortCount = 4;
// IRQ2 to IRQ7, then "Disabled".
constexpr int kFirstIrq = 2;
// IRQ2 to IRQ7 take entries 0 to 5, so "Disabled" is entry 6. This number has to move with the
// range given to FillIrqList().
constexpr int kDisabledEntry = 6;

// The two dialogs differ in their identifiers, card and base-address list.
struct SimpleDioControls {
  std::uint32_t board_id;
  int base;
  int irq;
  int help;
  std::uint32_t first_base;  // the list steps by 4 up to 0x3fc
};
constexpr SimpleDioControls kTrb650Controls = {kBoardTrb650, IDC_650_BASE, IDC_650_IRQ,
                                               IDC_650_HELP, 0x0};
constexpr SimpleDioControls kTrb660Controls = {kBoardTrb660, IDC_660_BASE, IDC_660_IRQ,
                                               IDC_660_HELP, 0x200};

class SimpleDioDialog final : public CardDialog {
 public:
  explicit constexpr SimpleDioDialog(const SimpleDioControls& d) : CardDialog(d.help), d_(d) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override {
    FillBaseAddressList(dialog, d_.base, d_.first_base, 0x3fc, 4);
    FillIrqList(dialog, d_.irq, kFirstIrq, 7, true);
    AddItemToolTip(dialog, d_.base, "Base IO port address");
    AddItemToolTip(dialog, d_.irq, "Interrupt Request Level");
    AddItemToolTip(dialog, IDOK, "Save settings and exit");
    AddItemToolTip(dialog, IDCANCEL, "Exit without saving the changes");
    AddItemToolTip(dialog, d_.help, "Read the help file");
    AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB card driver");
    if (!ReadStoredSettings(s, {d_.board_id})) {
      s->allow_conflicts = 1;
      s->base_address = 0x300;
      s->board_id = d_.board_id;
      s->interrupt = 5;
      s->io_port_count = kIoPortCount;
    }
    ShowInterrupt(dialog, d_.irq, s->interrupt);
    ShowBaseAddress(dialog, d_.base, s->base_address);
  }

  bool Take(HWND dialog, DeviceSettings* s) override {
    s->base_address = ReadBaseAddress(dialog, d_.base);
    if (const int irq = ListSelection(dialog, d_.irq); irq != CB_ERR) {
      // Entry 3 stores 3 + 2 = IRQ5, while entry 6 stores 0 instead of 8. With nothing selected
      // the interrupt keeps its value.
      s->interrupt = irq == kDisabledEntry ? 0 : static_cast<std::uint32_t>(irq + kFirstIrq);
    }
    return true;
  }

  // Held by reference, so the table must outlive the dialog object; both tables are static
  // constants.
  const SimpleDioControls& d_;
};

SimpleDioDialog dialog650(kTrb650Controls);
SimpleDioDialog dialog660(kTrb660Controls);

}  // namespace

INT_PTR CALLBACK Trb650DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog650.Procedure(dialog, message, wparam, lparam);
}

INT_PTR CALLBACK Trb660DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog660.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
