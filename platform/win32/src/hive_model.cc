#include "hive_model.h"

#include <algorithm>

namespace trbwin32 {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
  });
}

RegKey* RegKey::FindSubkey(std::string_view name) const {
  for (const auto& key : subkeys_) {
    if (NamesEqual(key->name(), name)) return key.get();
  }
  return nullptr;
}

RegKey& RegKey::AddSubkey(std::string_view name, bool* created) {
  if (RegKey* existing = FindSubkey(name)) {
    if (created != nullptr) *created = false;
    return *existing;
  }
  auto position = std::lower_bound(subkeys_.begin(), subkeys_.end(), name,
                                   [](const std::unique_ptr<RegKey>& key, std::string_view n) {
                                     return NameLess(key->name(), n);
                                   });
  auto inserted = subkeys_.insert(position, std::make_unique<RegKey>(std::string(name)));
  if (created != nullptr) *created = true;
  return **inserted;
}

bool RegKey::RemoveSubkey(std::string_view name) {
  auto it = std::find_if(subkeys_.begin(), subkeys_.end(), [&](const std::unique_ptr<RegKey>& key) {
    return NamesEqual(key->name(), name);
  });
  if (it == subkeys_.end()) return false;
  subkeys_.erase(it);
  return true;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  for (const RegValue& value : values_) {
    if (NamesEqual(value.name, name)) return &value;
  }
  return nullptr;
}

void RegKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  for (RegValue& value : values_) {
    if (NamesEqual(value.name, name)) {
      // The stored name keeps the case it was first created with.
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::RemoveValue(std::string_view name) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const RegValue& value) { return NamesEqual(value.name, name); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

RegKey* FindKey(RegKey& root, const std::vector<std::string>& path) {
  RegKey* key = &root;
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

}  // namespace trbwin32
