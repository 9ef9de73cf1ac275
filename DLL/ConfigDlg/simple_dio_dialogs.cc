// Dialogs 108 and 109: the TRB-650 and TRB-660 digital I/O cards, one
// dialog under two sets of identifiers, differing in the base-address list.
#include <windows.h>

#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "core/settings_store.h"
#include "resources/resource.h"

namespace qel {
namespace {

constexpr std::uint32_t kIoPortCount = 4;
// IRQ2 to IRQ7, then "Disabled".
constexpr int kFirstIrq = 2;
constexpr int kDisabledEntry = 6;

struct SimpleDioDialog {
  std::uint32_t board_id;
  int base;
  int irq;
  int help;
  std::uint32_t first_base;  // the list steps by 4 up to 0x3fc
  WorkingRecord* working;
};

WorkingRecord working650;
WorkingRecord working660;
const SimpleDioDialog kTrb650Dialog = {kTrb650,      IDC_650_BASE, IDC_650_IRQ,
                                       IDC_650_HELP, 0x0,          &working650};
const SimpleDioDialog kTrb660Dialog = {kTrb660,      IDC_660_BASE, IDC_660_IRQ,
                                       IDC_660_HELP, 0x200,        &working660};

BOOL Initialise(HWND dialog, const SimpleDioDialog& d) {
  if (!AllocateWorkingRecord(d.working)) {
    EndDialog(dialog, -1);
    return FALSE;
  }
  DeviceSettings* s = d.working->settings;
  FillBaseAddressList(dialog, d.base, d.first_base, 0x3fc, 4);
  FillIrqList(dialog, d.irq, kFirstIrq, 7, true);
  AddItemToolTip(dialog, d.base, "Base IO port address");
  AddItemToolTip(dialog, d.irq, "Interrupt Request Level");
  AddItemToolTip(dialog, IDOK, "Save settings and exit");
  AddItemToolTip(dialog, IDCANCEL, "Exit without saving the changes");
  AddItemToolTip(dialog, d.help, "Read the help file");
  AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB card driver");
  if (!ReadStoredSettings(s, {d.board_id})) {
    s->allow_conflicts = 1;
    s->base_address = 0x300;
    s->board_id = d.board_id;
    s->interrupt = 5;
    s->io_port_count = kIoPortCount;
  }
  ShowInterrupt(dialog, d.irq, s->interrupt);
  ShowBaseAddress(dialog, d.base, s->base_address);
  return TRUE;
}

BOOL Command(HWND dialog, int id, const SimpleDioDialog& d) {
  DeviceSettings* s = d.working->settings;
  if (s == nullptr) return FALSE;
  if (id == IDOK) {
    s->base_address = ReadBaseAddress(dialog, d.base);
    if (const int irq = ListSelection(dialog, d.irq); irq != CB_ERR) {
      s->interrupt = irq == kDisabledEntry ? 0 : static_cast<std::uint32_t>(irq + kFirstIrq);
    }
    RegisterKernelService();
    WriteDeviceSettings(s);
    ReleaseWorkingRecord(d.working);
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (id == IDCANCEL) {
    ReleaseWorkingRecord(d.working);
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (id == IDC_ABOUT) return static_cast<BOOL>(RunAboutBox(dialog));
  if (id == d.help) return TRUE;  // no help file
  return FALSE;
}

INT_PTR DialogProc(const SimpleDioDialog& d, HWND dialog, UINT message, WPARAM wparam) {
  switch (message) {
    case WM_INITDIALOG:
      return Initialise(dialog, d);
    case WM_COMMAND:
      return Command(dialog, LOWORD(wparam), d);
    case WM_DESTROY:
      ReleaseWorkingRecord(d.working);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK Trb650DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return DialogProc(kTrb650Dialog, dialog, message, wparam);
}

INT_PTR CALLBACK Trb660DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return DialogProc(kTrb660Dialog, dialog, message, wparam);
}

}  // namespace qel
