// A private registry and a recording kernel driver, with helpers to store a
// device's configuration the way the dialogs do.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/device_list.h"
#include "core/fake_kernel.h"
#include "core/settings_store.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace trbtest {

class CoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every test leaves the process without open records.
    EXPECT_EQ(qel::DeviceList, nullptr) << "a test left a device open";
    while (qel::DeviceList != nullptr) {
      DeviceHandle h = reinterpret_cast<DeviceHandle>(qel::DeviceList);
      qel::DeviceList->reference_count = 1;
      DeviceClose(&h);
    }
  }

  // Stores `settings` as device `n`'s configuration and makes its kernel
  // device present.
  void Install(std::uint32_t n, qel::DeviceSettings settings, bool kernel_present = true) {
    ASSERT_EQ(StoreDevice(n, settings), 0u);
    if (kernel_present) kernel_.AddDevice("QELTRBS" + std::to_string(n));
  }

  TempHive hive_;
  FakeKernel kernel_;
};

}  // namespace trbtest
