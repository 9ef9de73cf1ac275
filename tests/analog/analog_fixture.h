// An analog input card on the recording fake (fake_ai_card.h), configured in
// a private registry and opened like any device, in time that moves only
// when the library spends it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "analog/fake_ai_card.h"
#include "core/device_list.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace trbtest {

inline qel::DeviceSettings AiSettings(std::uint32_t board_id, std::uint32_t chan_config = 0) {
  qel::DeviceSettings s = SettingsFor(board_id);
  s.ChanConfig = chan_config;
  return s;
}

// An expansion entry as the configuration dialog stores it.
inline qel::DaughterEntry Expansion(std::uint32_t type, float gain) {
  qel::DaughterEntry e{};
  e.board_type = type;
  e.gain = gain;
  e.board_count = 1;
  return e;
}

class AnalogFakeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (qel::DeviceList != nullptr) {
      DeviceHandle h = reinterpret_cast<DeviceHandle>(qel::DeviceList);
      qel::DeviceList->reference_count = 1;
      DeviceClose(&h);
    }
  }

  // Stores `settings` as device `n`, opens it and forgets the open's
  // register writes.
  DeviceHandle Open(qel::DeviceSettings settings, std::uint32_t n = 0) {
    Store(settings, n);
    DeviceHandle h = 0;
    EXPECT_EQ(DeviceOpen(n, &h), 0u);
    card_.ClearTrace();
    return h;
  }

  void Store(qel::DeviceSettings settings, std::uint32_t n = 0) {
    ASSERT_EQ(StoreDevice(n, settings), 0u);
    card_.AddDevice("QELTRBS" + std::to_string(n));
  }

  // Overwrites a stored "Daughter i" value with `text`, as a hand-edited
  // registry would hold it.
  void StoreDaughterText(std::uint32_t n, int channel, const std::string& text) {
    char key[96];
    std::snprintf(key, sizeof(key), "%s\\Device%03u", qel::kDeviceKeyRoot, n);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    const std::string name = "Daughter " + std::to_string(channel);
    ASSERT_EQ(
        RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(h);
  }

  static std::uint32_t Dev(std::uint32_t code, std::uint32_t n = 0) {
    return ((n + 1) << 12) + code;
  }

  TempHive hive_;
  TickingTime time_;
  FakeAiCard card_;
};

}  // namespace trbtest
