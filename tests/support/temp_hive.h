// A registry hive private to one test: a fresh file in a temporary folder,
// removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry_hive.h"

namespace trbtest {

class TempHive {
 public:
  TempHive() {
    char pattern[] = "/tmp/trb-hive-XXXXXX";
    const char* dir = mkdtemp(pattern);
    dir_ = dir != nullptr ? dir : "/tmp";
    path_ = dir_ + "/HKLM.reg";
    platform::SetRegistryHivePath(path_);
  }
  ~TempHive() {
    platform::SetRegistryHivePath("");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempHive(const TempHive&) = delete;
  TempHive& operator=(const TempHive&) = delete;

  const std::string& path() const { return path_; }

  // The hive file as text.
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace trbtest
