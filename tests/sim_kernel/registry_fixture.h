// A private registry hive per test, and helpers to write the device keys the
// kernel driver reads.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/registry_hive.h"
#include "sim/kernel/configured_devices.h"
#include "support/temp_hive.h"

namespace sim::testing {

// A private hive in a folder of its own, removed with everything the
// platform put beside the hive (its lock file).
using PrivateHive = trbtest::TempHive;

// Writes DWORD values into a device key, creating it.
inline void WriteDeviceValue(std::uint32_t device, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(device).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
      ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void WriteDeviceText(std::uint32_t device, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(device).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The two values the kernel driver needs.
inline void ConfigureDevice(std::uint32_t device, std::uint32_t board_id, std::uint32_t base) {
  WriteDeviceValue(device, "BoardID", board_id);
  WriteDeviceValue(device, "BaseAddress", base);
}

}  // namespace sim::testing
