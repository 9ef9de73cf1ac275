// Dialog 105: the TRB-640 48-line digital I/O card, two 8255 groups with an
// interrupt each (from PC00 and PC10).
#include <windows.h>

#include "ConfigDlg/card_dialog.h"
#include "ConfigDlg/config_common.h"
#include "ConfigDlg/config_dialogs.h"
#include "resources/resource.h"

namespace qel {
namespace {

constexpr std::uint32_t kIoPortCount = 16;
// IRQ2 to IRQ7, then "Disabled".
constexpr int kFirstIrq = 2;
// Entries 0 to 5 hold IRQ2 to IRQ7, so "Disabled" comes right after them. This number has to
// follow the range passed to FillIrqList.
constexpr int kDisabledEntry = 6;

// Port direction lists, in DigPortCfg order: A0, B0, C0, A1, B1, C1.
constexpr int kPortLists[kMaxDigitalPorts] = {IDC_640_PORT_A0, IDC_640_PORT_B0, IDC_640_PORT_C0,
                                              IDC_640_PORT_A1, IDC_640_PORT_B1, IDC_640_PORT_C1};

// Entry 0 gives 2, entry 3 gives 5, and the Disabled entry gives 0, the stored form of no
// interrupt. The caller must sort out CB_ERR first: as -1 it would come out as level 1.
std::uint32_t LevelOf(int entry) {
  return entry == kDisabledEntry ? 0 : static_cast<std::uint32_t>(entry + kFirstIrq);
}

void ShowSettings(HWND dialog, DeviceSettings* s) {
  FillBaseAddressList(dialog, IDC_640_BASE, 0x0, 0x3f0, 0x10);
  FillIrqList(dialog, IDC_640_IRQ_PC00, kFirstIrq, 7, true);
  FillIrqList(dialog, IDC_640_IRQ_PC10, kFirstIrq, 7, true);
  // The position in the list is itself the code kept in DigPortCfg, 0 for IN and 1 for OUT, so the
  // two entries must stay in this order.
  for (int id : kPortLists) {
    AddListEntry(dialog, id, "IN");
    AddListEntry(dialog, id, "OUT");
  }
  AddItemToolTip(dialog, IDC_640_BASE, "Base IO port address");
  AddItemToolTip(dialog, IDC_640_IRQ_PC00, "PC00 Interrupt Request Level");
  AddItemToolTip(dialog, IDC_640_IRQ_PC10, "PC10 Interrupt Request Level");
  for (int id : kPortLists) AddItemToolTip(dialog, id, "Port input/output settings");
  AddItemToolTip(dialog, IDOK, "Save settings and exit");
  AddItemToolTip(dialog, IDCANCEL, "Exit without saving the changes");
  AddItemToolTip(dialog, IDC_640_HELP, "Read the help file");
  AddItemToolTip(dialog, IDC_ABOUT, "About Halvern TRB card driver");

  // The default levels 5 and 7 differ, so they pass the duplicate test in ReadControls, and every
  // port starts as IN.
  if (!ReadStoredSettings(s, {kBoardTrb640})) {
    s->allow_conflicts = 1;
    s->base_address = 0x300;
    s->board_id = kBoardTrb640;
    s->interrupt = 5;
    s->interrupt1 = 7;
    s->io_port_count = kIoPortCount;
    for (std::uint16_t& code : s->DigPortCfg) code = 0;
  }

  // The selections come last because the lists must already hold their entries.
  ShowInterrupt(dialog, IDC_640_IRQ_PC00, s->interrupt);
  ShowInterrupt(dialog, IDC_640_IRQ_PC10, s->interrupt1);
  ShowBaseAddress(dialog, IDC_640_BASE, s->base_address);
  for (int port = 0; port < kMaxDigitalPorts; ++port) {
    SelectListIndex(dialog, kPortLists[port], s->DigPortCfg[port]);
  }
}

// False (after the message) when both interrupts name the same level.
bool ReadControls(HWND dialog, DeviceSettings* s) {
  s->base_address = ReadBaseAddress(dialog, IDC_640_BASE);
  // With nothing selected the level already in the settings stays.
  if (const int pc00 = ListSelection(dialog, IDC_640_IRQ_PC00); pc00 != CB_ERR) {
    s->interrupt = LevelOf(pc00);
  }
  if (const int pc10 = ListSelection(dialog, IDC_640_IRQ_PC10); pc10 != CB_ERR) {
    // Both interrupts may be disabled although their levels are then equal (0), hence the test of
    // the entry first. On a false return the new base address and PC00 level are already in the
    // settings.
    if (pc10 != kDisabledEntry && LevelOf(pc10) == s->interrupt) {
      MessageBoxA(dialog, "You cannot select the same IRQ level for PC00 and PC10", "Error",
                  MB_OK | MB_ICONSTOP);
      return false;
    }
    s->interrupt1 = LevelOf(pc10);
  }
  for (int port = 0; port < kMaxDigitalPorts; ++port) {
    if (const int code = ListSelection(dialog, kPortLists[port]); code != CB_ERR) {
      s->DigPortCfg[port] = static_cast<std::uint16_t>(code);
    }
  }
  return true;
}

class Trb640Dialog final : public CardDialog {
 public:
  constexpr Trb640Dialog() : CardDialog(IDC_640_HELP) {}

 private:
  void Show(HWND dialog, DeviceSettings* s) override { ShowSettings(dialog, s); }
  bool Take(HWND dialog, DeviceSettings* s) override { return ReadControls(dialog, s); }
};

// Windows calls a plain function, so one static object stands behind Trb640DlgProc for every
// message.
Trb640Dialog dialog640;

}  // namespace

INT_PTR CALLBACK Trb640DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return dialog640.Procedure(dialog, message, wparam, lparam);
}

}  // namespace qel
