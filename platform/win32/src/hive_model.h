// HKEY_LOCAL_MACHINE in memory: keys with their values, as the hive file
// holds them. Names compare without regard to case and keep the case they
// were created with.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/registry.h"

namespace trbwin32 {

// ASCII case folding, as key and value names compare.
bool NamesEqual(std::string_view a, std::string_view b);
// Order of subkeys: by their upper-cased names.
bool NameLess(std::string_view a, std::string_view b);

struct RegValue {
  std::string name;  // empty: the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // exactly the bytes given
};

class RegKey {
 public:
  explicit RegKey(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Subkeys in name order.
  const std::vector<std::unique_ptr<RegKey>>& subkeys() const { return subkeys_; }
  RegKey* FindSubkey(std::string_view name) const;
  // The subkey of that name, created when absent (*created tells which).
  RegKey& AddSubkey(std::string_view name, bool* created = nullptr);
  bool RemoveSubkey(std::string_view name);

  // Values in the order they were first set.
  const std::vector<RegValue>& values() const { return values_; }
  const RegValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::string_view name);

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;
  std::vector<RegValue> values_;
};

// The key at `path` below `root`, or null.
RegKey* FindKey(RegKey& root, const std::vector<std::string>& path);

}  // namespace trbwin32
