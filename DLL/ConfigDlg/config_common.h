// What the configuration dialogs share: the module-level state of
// DeviceConfig, the working record of a dialog, the choice lists, tooltips,
// base-address parsing and the About box.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "core/device_settings.h"

namespace qel {

// The board ID DeviceConfig was last called with.
extern std::int32_t current_board_id;

// A dialog's working copy of the settings: global memory, zero-filled,
// locked from the dialog's initialisation until OK or Cancel. Allocation
// fails while the slot holds a record (a dialog of the type is open).
struct WorkingRecord {
  HGLOBAL handle = nullptr;
  DeviceSettings* settings = nullptr;
};
bool AllocateWorkingRecord(WorkingRecord* slot);
void ReleaseWorkingRecord(WorkingRecord* slot);

// Reads the stored configuration of CurrentDeviceNumber into `settings`.
// False when it cannot be read, or holds a card of another dialog (a
// record of another card would be written back under that card's ID).
bool ReadStoredSettings(DeviceSettings* settings, std::initializer_list<std::uint32_t> board_ids);

// A tooltip on `i_hwnd` showing `i_pDispText` (kept by address: it must
// live as long as the dialog).
void AddToolTip(HWND i_hwnd, const char* i_pDispText);
inline void AddItemToolTip(HWND dialog, int id, const char* text) {
  AddToolTip(GetDlgItem(dialog, id), text);
}

// The value of a base-address list text ("0x3f8"): the characters after the
// first two as hexadecimal digits; 0xFFFFFFFF when one is not a hex digit;
// 0 for two characters or fewer.
std::uint32_t ParseHexText(const char* text);

// Choice lists.
void FillBaseAddressList(HWND dialog, int id, std::uint32_t first, std::uint32_t last,
                         std::uint32_t step);
// "IRQ<first>" to "IRQ<last>", then "Disabled" if asked.
void FillIrqList(HWND dialog, int id, int first, int last, bool disabled_entry);
void AddListEntry(HWND dialog, int id, const char* text);
// Selects the first entry that begins with `text`; none when nothing does.
void SelectListText(HWND dialog, int id, const char* text);
void ShowBaseAddress(HWND dialog, int id, std::uint32_t base_address);
// "IRQ<n>", or "Disabled" for 0 when the list has it.
void ShowInterrupt(HWND dialog, int id, std::uint32_t interrupt);
// Index of the selection, CB_ERR when none.
int ListSelection(HWND dialog, int id);
void SelectListIndex(HWND dialog, int id, int index);
std::uint32_t ReadBaseAddress(HWND dialog, int id);

// Runs the About box over `dialog`; whether its result was nonzero.
INT_PTR RunAboutBox(HWND dialog);

}  // namespace qel
