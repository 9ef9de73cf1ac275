// HKEY_LOCAL_MACHINE in memory: keys with their values, as the hive file
// holds them. Names compare without regard to case and keep the case they
// were created with.
//
// Subkeys and values are found in logarithmic time, so a hive of a hundred
// thousand keys loads and answers quickly. Nothing here recurses: a key tree
// is copied and destroyed with explicit work lists, whatever its depth (the
// registry itself limits depth to kMaxKeyDepth).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/registry.h"

namespace trbwin32 {

// Levels of keys below HKEY_LOCAL_MACHINE, as the system's registry allows.
inline constexpr std::size_t kMaxKeyDepth = 512;

// ASCII case folding, as key and value names compare.
bool NamesEqual(std::string_view a, std::string_view b);
// Order of subkeys: by their upper-cased names.
bool NameLess(std::string_view a, std::string_view b);

struct NameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return NameLess(a, b); }
};

struct RegValue {
  std::string name;  // empty: the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // exactly the bytes given
};

class RegKey {
 public:
  using Subkeys = std::map<std::string, std::unique_ptr<RegKey>, NameOrder>;

  explicit RegKey(std::string name) : name_(std::move(name)) {}
  ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // A deep copy of this key and everything below it.
  std::unique_ptr<RegKey> Clone() const;

  const std::string& name() const { return name_; }

  // Subkeys in name order, keyed by their names.
  const Subkeys& subkeys() const { return subkeys_; }
  // The subkey at `index` in name order, null past the last. Index 0 and
  // walks that step up one index at a time are constant time.
  RegKey* SubkeyAt(std::size_t index) const;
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
  // Moves every subkey into `out`, leaving this key without subkeys.
  void TakeSubkeys(std::vector<std::unique_ptr<RegKey>>& out);

  std::string name_;
  Subkeys subkeys_;
  // Where the last SubkeyAt() stopped, so an enumeration is linear overall.
  mutable Subkeys::const_iterator cursor_;
  mutable std::size_t cursor_index_ = static_cast<std::size_t>(-1);
  std::vector<RegValue> values_;
  std::map<std::string, std::size_t, NameOrder> value_index_;  // name -> values_ position
};

// The key at `path` below `root`, or null.
RegKey* FindKey(RegKey& root, const std::vector<std::string>& path);

}  // namespace trbwin32
