// A private registry, virtual time and a recording kernel device, with
// devices opened the way a host opens them (DriverProc code 0). Descriptors
// and properties never reach the card, so the recording device stands in for
// it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "core/device_settings.h"
#include "core/settings_store.h"
#include "platform/testing/fake_device.h"
#include "platform/testing/manual_time_source.h"
#include "qeltrbs.h"
#include "support/temp_hive.h"

namespace trbtest {

inline qel::DeviceSettings BoardSettings(std::uint32_t board_id) {
  qel::DeviceSettings s{};
  s.board_id = board_id;
  s.base_address = 0x300;
  s.interrupt = 5;
  s.dma = 3;
  s.io_port_count = 16;
  s.TimerClock = 10;
  return s;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DeviceHandle& handle : open_)
      DriverProc(0, 0, 1, reinterpret_cast<std::uintptr_t>(&handle), 0);
    EXPECT_EQ(qel::DeviceList, nullptr);
  }

  // Stores `settings` as device `n`'s configuration, opens it through
  // DriverProc and returns the handle.
  DeviceHandle Open(std::uint32_t n, qel::DeviceSettings settings) {
    qel::CurrentDeviceNumber = n;
    EXPECT_EQ(qel::WriteDeviceSettings(&settings), 0u);
    kernel_.AddDevice("QELTRBS" + std::to_string(n));
    DeviceHandle handle = 0;
    EXPECT_EQ(DriverProc(0, 0, 0, n, reinterpret_cast<std::uintptr_t>(&handle)), 0u);
    open_.push_back(handle);
    return handle;
  }

  platform::testing::ManualTimeSource time_;  // virtual time: no real waits
  TempHive hive_;
  platform::testing::FakeDeviceProvider kernel_;
  std::vector<DeviceHandle> open_;
};

}  // namespace trbtest
