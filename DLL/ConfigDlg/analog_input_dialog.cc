// The controls the TRB-620/621/622 and TRB-623 dialogs share.
#include "ConfigDlg/analog_input_dialog.h"

#include "ConfigDlg/config_common.h"

namespace qel {
namespace {

// The interrupt list starts at IRQ2: the stored level is the index + 2.
constexpr int kFirstIrq = 2;

}  // namespace

// Both lists must be filled before ShowAnalogInput runs, because it selects entries by searching
// for their text.
void FillAnalogInputLists(HWND dialog, const AnalogInputControls& ids) {
  FillBaseAddressList(dialog, ids.base, 0x0, 0x3f0, 0x10);
  // This list has no "Disabled" entry, so a stored interrupt of 0 selects nothing and
  // ReadAnalogInput then leaves the 0 in place.
  FillIrqList(dialog, ids.irq, kFirstIrq, 7, false);
}

void AddAnalogInputToolTips(HWND dialog, const AnalogInputControls& ids) {
  AddItemToolTip(dialog, ids.base, "Base IO port address");
  AddItemToolTip(dialog, ids.irq, "Interrupt Request Level");
  AddItemToolTip(dialog, ids.single_ended, "Set AI channel mode to 16 single ended");
  AddItemToolTip(dialog, ids.differential, "Set AI channel mode to 8 differential");
  AddItemToolTip(dialog, ids.clock_1mhz, "Set clock rate to 1M Hz");
  AddItemToolTip(dialog, ids.clock_10mhz, "Set clock rate to 10M Hz");
  AddItemToolTip(dialog, ids.dma1, "Use DMA channel 1");
  AddItemToolTip(dialog, ids.dma3, "Use DMA channel 3");
  AddItemToolTip(dialog, IDOK, "Save settings and exit");
  AddItemToolTip(dialog, IDCANCEL, "Exit without saving");
}

void SetAnalogInputDefaults(DeviceSettings* s, std::uint32_t board_id,
                            std::uint32_t io_port_count) {
  s->allow_conflicts = 0;
  // Must be an entry of the base-address list, or nothing is selected: 0x300 is, as a multiple of
  // 0x10 not above 0x3f0. Likewise the interrupt of 5 lies within IRQ2 to IRQ7.
  s->base_address = 0x300;
  s->board_id = board_id;
  s->interrupt = 5;
  s->io_port_count = io_port_count;
  s->ChanConfig = kSingleEnded;
  s->TimerClock = 1;
  s->dma = 3;
  s->NumExpChan = 0;
  s->CJCChannel = kNoCjcChannel;
}

void ShowAnalogInput(HWND dialog, const AnalogInputControls& ids, const DeviceSettings& s) {
  ShowInterrupt(dialog, ids.irq, s.interrupt);
  ShowBaseAddress(dialog, ids.base, s.base_address);
  // CheckRadioButton unchecks the whole identifier range between its two bounds, so each pair
  // needs adjacent identifiers. A `TimerClock` other than 1 shows as 10 MHz and is stored as 10 on
  // OK.
  CheckRadioButton(dialog, ids.clock_1mhz, ids.clock_10mhz,
                   s.TimerClock == 1 ? ids.clock_1mhz : ids.clock_10mhz);
  CheckRadioButton(dialog, ids.dma1, ids.dma3, s.dma == 1 ? ids.dma1 : ids.dma3);
  // Any nonzero `ChanConfig` shows as differential; ReadAnalogInput then stores it as 0xFFFF.
  CheckRadioButton(dialog, ids.single_ended, ids.differential,
                   s.ChanConfig != 0 ? ids.differential : ids.single_ended);
}

void ReadAnalogInput(HWND dialog, const AnalogInputControls& ids, DeviceSettings* s) {
  s->base_address = ReadBaseAddress(dialog, ids.base);
  // Index 3 gives 3 + 2 = IRQ5. Without a selection CB_ERR (-1) would turn into 1, so the old
  // value is kept instead.
  if (const int irq = ListSelection(dialog, ids.irq); irq != CB_ERR) {
    s->interrupt = static_cast<std::uint32_t>(irq + kFirstIrq);
  }
  s->TimerClock = IsDlgButtonChecked(dialog, ids.clock_1mhz) == BST_CHECKED ? 1 : 10;
  s->dma = IsDlgButtonChecked(dialog, ids.dma1) == BST_CHECKED ? 1 : 3;
  s->ChanConfig =
      IsDlgButtonChecked(dialog, ids.single_ended) == BST_CHECKED ? kSingleEnded : kDifferential;
}

}  // namespace qel
