// The simulated machine with the cards under test on its bus, their
// configuration in a private registry, and the devices opened the way a host
// opens them (DriverProc code 0).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/device_list.h"
#include "core/device_settings.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "sim/kernel/simulated_system.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace trbtest {

inline qel::DeviceSettings BoardSettings(std::uint32_t board_id) {
  qel::DeviceSettings s{};
  s.board_id = board_id;
  s.interrupt = 5;
  s.dma = 3;
  s.TimerClock = 10;
  s.CJCChannel = 0xFFFFFFFFu;
  return s;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DeviceHandle& handle : handles_) {
      DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&handle), 0);
    }
    EXPECT_EQ(qel::DeviceList, nullptr);
    system_.reset();
  }

  // Places one card per entry (device number, settings) on the simulated
  // machine, 0x40 apart from 0x200 on, stores each configuration and opens
  // the devices; returns their handles in the same order.
  std::vector<DeviceHandle> OpenAll(
      std::vector<std::pair<std::uint32_t, qel::DeviceSettings>> devices) {
    sim::Scenario scenario;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      auto& [n, settings] = devices[i];
      settings.base_address = 0x200 + 0x40 * static_cast<std::uint32_t>(i);
      scenario.AddCard(n, settings.board_id, static_cast<std::uint16_t>(settings.base_address));
    }
    auto created = sim::SimulatedSystem::Create(scenario);
    EXPECT_TRUE(created.ok()) << created.error().message;
    if (!created.ok()) return {};
    system_ = std::move(created.value());
    std::vector<DeviceHandle> handles;
    for (auto& [n, settings] : devices) {
      settings.io_port_count = system_->card(n)->io_port_count();
      EXPECT_EQ(StoreDevice(n, settings), 0u);
      DeviceHandle handle = 0;
      EXPECT_EQ(DriverProc(0, 0, kCodeDeviceOpen, n, reinterpret_cast<std::uintptr_t>(&handle)),
                0u);
      handles_.push_back(handle);
      handles.push_back(handle);
    }
    return handles;
  }
  DeviceHandle Open(std::uint32_t n, qel::DeviceSettings settings) {
    const auto handles = OpenAll({{n, settings}});
    return handles.empty() ? 0 : handles.front();
  }

  // The bus trace from now on.
  void StartTrace() {
    system_->bus().EnableTrace(true);
    system_->bus().ClearTrace();
  }
  const std::vector<sim::BusAccess>& Trace() { return system_->bus().trace(); }

  TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  std::vector<DeviceHandle> handles_;
};

}  // namespace trbtest
