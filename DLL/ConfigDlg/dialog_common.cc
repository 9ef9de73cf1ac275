// The pieces every card dialog uses: its working record, the choice lists
// and the stored configuration.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "ConfigDlg/config_common.h"
#include "core/settings_store.h"

namespace qel {

// On success the slot owns the memory until ReleaseWorkingRecord; on failure it is left as it was,
// or empty.
bool AllocateWorkingRecord(WorkingRecord* slot) {
  // One dialog of a type at a time: a record in use is never taken away.
  if (slot->handle != nullptr) return false;
  slot->handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DeviceSettings));
  if (slot->handle == nullptr) return false;
  slot->settings = static_cast<DeviceSettings*>(GlobalLock(slot->handle));
  if (slot->settings == nullptr) {
    // The handle has to be cleared along with the memory, or the next call would take the slot for
    // one in use and refuse.
    GlobalFree(slot->handle);
    slot->handle = nullptr;
    return false;
  }
  return true;
}

// Does nothing to an empty slot, so it may run twice: CardDialog releases on OK and again in
// Close.
void ReleaseWorkingRecord(WorkingRecord* slot) {
  if (slot->handle != nullptr) {
    GlobalUnlock(slot->handle);
    GlobalFree(slot->handle);
  }
  slot->handle = nullptr;
  slot->settings = nullptr;
}

bool ReadStoredSettings(DeviceSettings* settings, std::initializer_list<std::uint32_t> board_ids) {
  if (ReadDeviceSettings(settings) != 0) return false;
  // On a mismatch `settings` already holds the other card's record, so after false the caller has
  // to set every field it relies on.
  return std::find(board_ids.begin(), board_ids.end(), settings->board_id) != board_ids.end();
}

void AddListEntry(HWND dialog, int id, const char* text) {
  SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void FillBaseAddressList(HWND dialog, int id, std::uint32_t first, std::uint32_t last,
                         std::uint32_t step) {
  // `last` is included: 0x0 to 0x3f0 by 0x10 gives 64 entries. `step` must not be 0, or the loop
  // never ends.
  for (std::uint32_t address = first; address <= last; address += step) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", address);
    AddListEntry(dialog, id, text);
  }
}

void FillIrqList(HWND dialog, int id, int first, int last, bool disabled_entry) {
  for (int irq = first; irq <= last; ++irq) {
    char text[16];
    std::snprintf(text, sizeof(text), "IRQ%d", irq);
    AddListEntry(dialog, id, text);
  }
  if (disabled_entry) AddListEntry(dialog, id, "Disabled");
}

void SelectListText(HWND dialog, int id, const char* text) {
  // The -1 starts the search at the top. A prefix is enough for a match, so "0x30" finds its own
  // entry only because it stands before "0x300".
  SendDlgItemMessageA(dialog, id, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(text));
}

void ShowBaseAddress(HWND dialog, int id, std::uint32_t base_address) {
  char text[16];
  // The format must stay the same as in FillBaseAddressList, since the entry is found by its text.
  // An address between two steps, such as 0x305, matches nothing.
  std::snprintf(text, sizeof(text), "0x%x", base_address);
  SelectListText(dialog, id, text);
}

void ShowInterrupt(HWND dialog, int id, std::uint32_t interrupt) {
  char text[24];
  if (interrupt == 0) {
    std::snprintf(text, sizeof(text), "Disabled");
  } else {
    std::snprintf(text, sizeof(text), "IRQ%d", static_cast<int>(interrupt));
  }
  SelectListText(dialog, id, text);
}

int ListSelection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

void SelectListIndex(HWND dialog, int id, int index) {
  SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::uint32_t ReadBaseAddress(HWND dialog, int id) {
  char text[20];
  // Takes the text shown rather than the list index, so it does not depend on the first address or
  // step of the list.
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  return ParseHexText(text);
}

}  // namespace qel
