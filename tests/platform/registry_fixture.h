// A private hive for each registry test: a fresh folder, removed afterwards,
// and helpers to read or replace the hive file as an administrator would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_hive.h"

namespace trbtest {

// Points the registry at a hive file in a new temporary folder before each test and undoes that
// afterwards. Create and Open record the handles they get in keys_, and TearDown closes them
// before it resets the hive path and removes the folder. The static helpers take a key or a path,
// so a test can change values through the calls and then check or replace the file's text
// directly.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "trb-reg-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    // On failure the ASSERT leaves SetUp before any hive path is set.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    hive_ = dir_ + "/HKLM.reg";
    platform::SetRegistryHivePath(hive_);
  }
  void TearDown() override {
    for (HKEY key : keys_) RegCloseKey(key);
    platform::SetRegistryHivePath("");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Creates (or opens) a key below HKEY_LOCAL_MACHINE, closed at the end.
  HKEY Create(const char* path, DWORD* disposition = nullptr, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam,
                              nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    // EXPECT does not stop the test, so after a failed call the caller may get nullptr; only real
    // handles are kept for closing.
    if (key != nullptr) keys_.push_back(key);
    return key;
  }
  HKEY Open(const char* path, REGSAM sam = KEY_READ) {
    HKEY key = nullptr;
    // The status is not checked here, so a test can expect nullptr for an absent key.
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, &key);
    if (status == ERROR_SUCCESS) keys_.push_back(key);
    return key;
  }

  static void SetBytes(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& bytes) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << name;
  }
  static void SetDword(HKEY key, const char* name, DWORD value) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
  }
  // The value's type and bytes; type REG_NONE and no bytes when it cannot be
  // read.
  static std::pair<DWORD, std::vector<BYTE>> Get(HKEY key, const char* name) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no buffer the call reports only the size, which then sizes the buffer for the second
    // call.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return {REG_NONE, {}};
    }
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
      return {REG_NONE, {}};
    }
    bytes.resize(size);
    return {type, bytes};
  }

  std::string HiveText() const { return ReadFile(hive_); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::string dir_;
  std::string hive_;
  std::vector<HKEY> keys_;
};

}  // namespace trbtest
