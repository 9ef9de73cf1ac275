// A private registry and the scripted dialog host, with helpers to store a
// device's configuration beforehand and to read back what a dialog wrote.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/device_settings.h"
#include "core/settings_store.h"
#include "platform/object_counts.h"
#include "platform/scripted_dialog_host.h"
#include "qeltrbs.h"
#include "support/temp_hive.h"

namespace trbtest {

// Base for dialog tests. A test stores a configuration, queues scripts on host_, runs a dialog and
// reads back the result. Read goes through the program's own settings code, while Value and the
// helpers built on it query the registry directly, so the stored form can be checked
// independently. TearDown then fails the test if scripts or global memory blocks are left over.
class ConfigDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDialogHost(&host_);
    // Taken as a baseline, so blocks that were already allocated before the test are not counted
    // as leaks.
    blocks_before_ = platform::CountObjects().global_blocks;
  }
  void TearDown() override {
    // host_ is a member of the fixture, so its pointer must be withdrawn before the fixture is
    // destroyed.
    platform::SetDialogHost(nullptr);
    // Working records and private copies are released however a dialog ends.
    EXPECT_EQ(platform::CountObjects().global_blocks, blocks_before_) << "global memory leaked";
    EXPECT_EQ(host_.PendingScripts(), 0u) << "a dialog the test expected did not open";
    EXPECT_EQ(host_.LeftOpen(), 0) << "a script left its dialog open";
    EXPECT_EQ(host_.Unexpected(), 0) << "a dialog opened that no script expected";
  }

  // Stores `settings` as device `n`'s configuration.
  static void Store(std::uint32_t n, qel::DeviceSettings settings) {
    // The device is chosen through this global, which keeps the number after the call; later
    // settings calls use it until it is set again.
    qel::CurrentDeviceNumber = n;
    // A failed ASSERT returns only from Store, and the calling test carries on.
    ASSERT_EQ(qel::WriteDeviceSettings(&settings), 0u);
  }
  // The settings are returned even when reading fails, so pass `result` where the outcome matters;
  // 0 is the success code that Store expects of a write.
  static qel::DeviceSettings Read(std::uint32_t n, std::uint32_t* result = nullptr) {
    qel::DeviceSettings s{};
    qel::CurrentDeviceNumber = n;
    const std::uint32_t r = qel::ReadDeviceSettings(&s);
    if (result) *result = r;
    return s;
  }

  static std::string DeviceKey(std::uint32_t n) {
    char name[16];
    // The number is padded to at least three digits: device 7 gives "\Device007".
    std::snprintf(name, sizeof(name), "\\Device%03u", n);
    return std::string(qel::kDeviceKeyRoot) + name;
  }

  // A value of device `n`'s key, read with RegQueryValueExA; nullopt when
  // missing.
  static std::optional<std::vector<BYTE>> Value(std::uint32_t n, const char* name,
                                                DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKey(n).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    // A value longer than 512 bytes makes the query fail and is then reported as nullopt, just
    // like a missing one.
    std::vector<BYTE> data(512);
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }
  static std::optional<DWORD> Dword(std::uint32_t n, const char* name) {
    DWORD type = 0;
    auto data = Value(n, name, &type);
    // A wrong type or size also gives nullopt, so a test comparing against a number fails instead
    // of reading unrelated bytes.
    if (!data || type != REG_DWORD || data->size() != 4) return std::nullopt;
    DWORD value;
    std::memcpy(&value, data->data(), 4);
    return value;
  }
  // A string value up to its terminator.
  static std::optional<std::string> Text(std::uint32_t n, const char* name) {
    DWORD type = 0;
    auto data = Value(n, name, &type);
    if (!data || type != REG_SZ) return std::nullopt;
    // Registry strings need not end in a terminator, so the search is bounded by the stored size.
    // The bytes 'A', 'B', 0 give "AB".
    return std::string(reinterpret_cast<const char*>(data->data()),
                       strnlen(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  static std::optional<std::vector<qel::AoChannelSettings>> AoSettings(std::uint32_t n) {
    auto data = Value(n, "AoSettings");
    // The value must hold exactly two blocks, one per output channel; its registry type is not
    // checked.
    if (!data || data->size() != 2 * sizeof(qel::AoChannelSettings)) return std::nullopt;
    std::vector<qel::AoChannelSettings> blocks(2);
    std::memcpy(blocks.data(), data->data(), data->size());
    return blocks;
  }

  // Output block `channel` of device `n` (zeros, and a failure, when the
  // value is missing).
  static qel::AoChannelSettings Block(std::uint32_t n, int channel) {
    auto blocks = AoSettings(n);
    if (!blocks) {
      // ADD_FAILURE is used because the fatal ASSERT macros cannot appear in a function that
      // returns a value.
      ADD_FAILURE() << "no AoSettings value";
      return qel::AoChannelSettings{};
    }
    // `channel` must be 0 or 1, as the index is not checked.
    return (*blocks)[static_cast<std::size_t>(channel)];
  }

  // Names of the values the hive file holds under device `n`'s key.
  std::set<std::string> ValueNames(std::uint32_t n) const {
    std::set<std::string> names;
    const std::string section = "[HKEY_LOCAL_MACHINE\\" + DeviceKey(n) + "]";
    std::istringstream in(hive_.Text());
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        // Each header line switches the state again. The whole line has to match, so values in
        // subkeys of the device key are left out.
        inside = line == section;
      } else if (inside && line.size() > 1 && line[0] == '"') {
        // For a line starting "AoSettings"= the closing quote is at index 11, so 10 characters are
        // taken from index 1.
        names.insert(line.substr(1, line.find('"', 1) - 1));
      }
    }
    return names;
  }
  // Also true for a key without values, which ValueNames alone could not tell from a missing key.
  bool DeviceKeyExists(std::uint32_t n) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKey(n).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // Declared first, so it is built before host_ and destroyed after it.
  TempHive hive_;
  platform::ScriptedDialogHost host_;
  std::size_t blocks_before_ = 0;
};

// Returns a fresh copy that a test can adjust before passing it to Store; fields not assigned here
// keep their initial state from `s{}`.
inline qel::DeviceSettings AnalogInputSettings(std::uint32_t board_id) {
  qel::DeviceSettings s{};
  s.board_id = board_id;
  s.base_address = 0x220;
  s.interrupt = 3;
  s.dma = 1;
  s.io_port_count = 16;
  s.TimerClock = 10;
  s.ChanConfig = 0;
  s.CJCChannel = 0xFFFFFFFFu;
  return s;
}

}  // namespace trbtest
