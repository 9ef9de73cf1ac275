// What the two analog input card dialogs (102 for the TRB-620/621/622, 111
// for the TRB-623) share: the same controls under different identifiers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/device_settings.h"

namespace qel {

struct AnalogInputControls {
  int base;
  int irq;
  int single_ended;
  int differential;
  int clock_1mhz;
  int clock_10mhz;
  int dma1;
  int dma3;
};

// Base addresses 0x0 to 0x3f0 by 0x10, IRQ2 to IRQ7.
void FillAnalogInputLists(HWND dialog, const AnalogInputControls& ids);
void AddAnalogInputToolTips(HWND dialog, const AnalogInputControls& ids);
// The defaults of an analog input card without stored configuration.
void SetAnalogInputDefaults(DeviceSettings* settings, std::uint32_t board_id,
                            std::uint32_t io_port_count);
void ShowAnalogInput(HWND dialog, const AnalogInputControls& ids, const DeviceSettings& settings);
// OK: base address, interrupt (when selected), clock, DMA channel, channel
// mode, in this order.
void ReadAnalogInput(HWND dialog, const AnalogInputControls& ids, DeviceSettings* settings);

// `ChanConfig` of each channel mode.
inline constexpr std::uint32_t kSingleEnded = 0;
inline constexpr std::uint32_t kDifferential = 0xFFFF;
inline constexpr std::uint32_t kNoCjcChannel = 0xFFFFFFFFu;

}  // namespace qel
