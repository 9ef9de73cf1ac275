// A device configured as its settings dialog stores it, for tests that stand
// a card up in the registry (the private hive of temp_hive.h, or the one a
// test program is given).
#pragma once

#include <cstdint>

#include "core/device_settings.h"
#include "core/settings_store.h"

namespace trbtest {

// Settings of a card at `base`: IRQ 5, DMA channel 3, the 10 MHz pacer
// clock and 16 ports; nothing else set.
inline qel::DeviceSettings SettingsFor(std::uint32_t board_id, std::uint32_t base = 0x300) {
  qel::DeviceSettings s{};
  s.board_id = board_id;
  s.base_address = base;
  s.interrupt = 5;
  s.dma = 3;
  s.io_port_count = 16;
  s.TimerClock = 10;
  return s;
}

// Stores `settings` as device `n`'s configuration; the store's result (0
// stored).
inline std::uint32_t StoreDevice(std::uint32_t n, qel::DeviceSettings settings) {
  qel::CurrentDeviceNumber = n;
  return qel::WriteDeviceSettings(&settings);
}

}  // namespace trbtest
