// Dialog 103: the TRB-630 digital I/O and counter card.
#include <windows.h>

#include <iterator>

#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "resources/resource.h"

namespace qel {
namespace {

// Maps the interrupt level and the port directions between the record and a set of lists.
// ShowSettings() fills the lists, loads the stored record or the defaults, and selects the
// matching entries; ReadControls() turns the selections back into codes. Ports A and B store the
// list index directly, while port C has two lists, one per half, folded into a single code. Both
// directions rely on the same entry order and codes, so they must change together.
constexpr std::uint32_t kIoPortCount = 8;

// The interrupt list and the level each entry stores ("Disabled": 0).
constexpr std::uint32_t kIrqLevels[] = {5, 9, 10, 11, 12, 15, 0};

// Direction list entries, and the codes of port C split in two halves.
constexpr int kIn = 0;
constexpr int kOut = 1;
// Codes 0 and 1 are the list entries themselves and mean that all of port C is input or output;
// only mixed halves need codes of their own.
constexpr std::uint16_t kLowInHighOut = 3;
constexpr std::uint16_t kLowOutHighIn = 4;
constexpr int kPortA = 0, kPortB = 1, kPortC = 2;

void ShowSettings(HWND dialog, DeviceSettings* s) {
  FillBaseAddressList(dialog, IDC_630_BASE, 0x200, 0x3f8, 8);
  // The entries must follow kIrqLevels, because ReadControls() indexes that table with the
  // selection. The levels have gaps (5, then 9), so each is added by its own call with equal first
  // and last level.
  for (std::uint32_t level : kIrqLevels) {
    if (level == 0) {
      AddListEntry(dialog, IDC_630_IRQ, "Disabled");
    } else {
      FillIrqList(dialog, IDC_630_IRQ, static_cast<int>(level), static_cast<int>(level), false);
    }
  }
  for (int id : {IDC_630_PORT_A, IDC_630_PORT_B, IDC_630_PORT_C_LOW, IDC_630_PORT_C_HIGH}) {
    AddListEntry(dialog, id, "IN");
    AddListEntry(dialog, id, "OUT");
  }
  AddItemToolTip(dialog, IDC_630_BASE, "Base IO port address");
  AddItemToolTip(dialog, IDC_630_IRQ, "Interrupt Request Level");
  AddItemToolTip(dialog, IDC_630_PORT_A, "PortA input/output settings");
  AddItemToolTip(dialog, IDC_630_PORT_B, "PortB input/output settings");
  AddItemToolTip(dialog, IDC_630_PORT_C_LOW, "PortC 0-3 bit input/output settings");
  AddItemToolTip(dialog, IDC_630_PORT_C_HIGH, "PortC 4-7 bit input/output settings");

  if (!ReadStoredSettings(s, {kBoardTrb630})) {
    s->allow_conflicts = 1;
    s->base_address = 0x300;
    s->board_id = kBoardTrb630;
    s->interrupt = 5;
    s->io_port_count = kIoPortCount;
    // 0 is kIn, so the ports start as inputs.
    for (std::uint16_t& code : s->DigPortCfg) code = 0;
  }

  ShowInterrupt(dialog, IDC_630_IRQ, s->interrupt);
  ShowBaseAddress(dialog, IDC_630_BASE, s->base_address);
  // The stored code is the list index: 0 selects "IN" and 1 selects "OUT".
  SelectListIndex(dialog, IDC_630_PORT_A, s->DigPortCfg[kPortA]);
  SelectListIndex(dialog, IDC_630_PORT_B, s->DigPortCfg[kPortB]);
  switch (s->DigPortCfg[kPortC]) {
    case kLowInHighOut:
      SelectListIndex(dialog, IDC_630_PORT_C_LOW, kIn);
      SelectListIndex(dialog, IDC_630_PORT_C_HIGH, kOut);
      break;
    case kLowOutHighIn:
      SelectListIndex(dialog, IDC_630_PORT_C_LOW, kOut);
      SelectListIndex(dialog, IDC_630_PORT_C_HIGH, kIn);
      break;
    default:
      // With code 0 or 1 both halves run the same way, so the one code selects the entry in both
      // lists.
      SelectListIndex(dialog, IDC_630_PORT_C_LOW, s->DigPortCfg[kPortC]);
      SelectListIndex(dialog, IDC_630_PORT_C_HIGH, s->DigPortCfg[kPortC]);
      break;
  }
}

void ReadControls(HWND dialog, DeviceSettings* s) {
  s->base_address = ReadBaseAddress(dialog, IDC_630_BASE);
  const int irq = ListSelection(dialog, IDC_630_IRQ);
  // Entry 2 stores 10, and entry 6 stores 0 for "Disabled". CB_ERR is -1, so the lower bound
  // rejects an empty selection and the old level stays.
  if (irq >= 0 && irq < static_cast<int>(std::size(kIrqLevels))) s->interrupt = kIrqLevels[irq];
  if (const int a = ListSelection(dialog, IDC_630_PORT_A); a != CB_ERR) {
    s->DigPortCfg[kPortA] = static_cast<std::uint16_t>(a);
  }
  if (const int b = ListSelection(dialog, IDC_630_PORT_B); b != CB_ERR) {
    s->DigPortCfg[kPortB] = static_cast<std::uint16_t>(b);
  }
  const int low = ListSelection(dialog, IDC_630_PORT_C_LOW);
  const int high = ListSelection(dialog, IDC_630_PORT_C_HIGH);
  // One code covers both halves, so if either list has no selection the whole port keeps its old
  // code.
  if (low != CB_ERR && high != CB_ERR) {
    if (low == high) {
      s->DigPortCfg[kPortC] = static_cast<std::uint16_t>(low);
    } else {
      // The halves are known to differ here, so the low one settles it: low "IN" gives 3, low
      // "OUT" gives 4.
      s->DigPortCfg[kPortC] = low == kIn ? kLowInHighOut : kLowOutHighIn;
    }
  }
}

class Trb630Dialog final : public CardDialog {
 public:
  constexpr Trb630Dialog() : CardDialog(IDC_630_HELP) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override { ShowSettings(dialog, s); }
  bool Take(HWND dialog, DeviceSettings* s) override {
    // ReadControls() refuses nothing and keeps the old value where a list has no selection, so
    // Take() reports success every time.
    ReadControls(dialog, s);
    return true;
  }
};

// The constexpr constructor lets this object be initialised statically, before any dynamic
// initialiser of the DLL runs.
Trb630Dialog dialog630;

}  // namespace

INT_PTR CALLBACK Trb630DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog630.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
