#include "hive_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace trbwin32 {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);

}  // namespace

// Names compare without regard to ASCII case. Almost every byte compared
// matches exactly (a name looked up against its own spelling, siblings with
// a common prefix), so case is looked at only where two bytes differ.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

RegKey::~RegKey() {
  // Tear the tree down from a work list: a chain of keys as deep as the file
  // holds must not become a chain of nested destructor calls.
  std::vector<std::unique_ptr<RegKey>> pending;
  TakeSubkeys(pending);
  while (!pending.empty()) {
    std::unique_ptr<RegKey> key = std::move(pending.back());
    pending.pop_back();
    key->TakeSubkeys(pending);
  }
}

void RegKey::TakeSubkeys(std::vector<std::unique_ptr<RegKey>>& out) {
  for (auto& [name, key] : subkeys_) out.push_back(std::move(key));
  subkeys_.clear();
  cursor_index_ = kNoCursor;
}

std::unique_ptr<RegKey> RegKey::Clone() const {
  auto copy = std::make_unique<RegKey>(name_);
  std::vector<std::pair<const RegKey*, RegKey*>> pending{{this, copy.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->values_ = from->values_;
    to->value_index_ = from->value_index_;
    for (const auto& [name, key] : from->subkeys_) {
      auto child = std::make_unique<RegKey>(key->name_);
      pending.emplace_back(key.get(), child.get());
      to->subkeys_.emplace_hint(to->subkeys_.end(), name, std::move(child));
    }
  }
  return copy;
}

RegKey* RegKey::SubkeyAt(std::size_t index) const {
  if (index >= subkeys_.size()) return nullptr;
  if (index == 0 || cursor_index_ == kNoCursor || index < cursor_index_) {
    cursor_ = subkeys_.begin();
    cursor_index_ = 0;
  }
  // Forward from the last position: a walk by index is linear as a whole.
  cursor_ = std::next(cursor_, static_cast<std::ptrdiff_t>(index - cursor_index_));
  cursor_index_ = index;
  return cursor_->second.get();
}

RegKey* RegKey::FindSubkey(std::string_view name) const {
  auto it = subkeys_.find(name);
  return it == subkeys_.end() ? nullptr : it->second.get();
}

RegKey& RegKey::AddSubkey(std::string_view name, bool* created) {
  auto it = subkeys_.lower_bound(name);
  const bool exists = it != subkeys_.end() && NamesEqual(it->first, name);
  if (created != nullptr) *created = !exists;
  if (exists) return *it->second;
  cursor_index_ = kNoCursor;
  it = subkeys_.emplace_hint(it, std::string(name), std::make_unique<RegKey>(std::string(name)));
  return *it->second;
}

bool RegKey::RemoveSubkey(std::string_view name) {
  auto it = subkeys_.find(name);
  if (it == subkeys_.end()) return false;
  cursor_index_ = kNoCursor;
  subkeys_.erase(it);
  return true;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  auto it = value_index_.find(name);
  return it == value_index_.end() ? nullptr : &values_[it->second];
}

void RegKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  auto it = value_index_.lower_bound(name);
  if (it != value_index_.end() && NamesEqual(it->first, name)) {
    // The stored name keeps the case it was first created with.
    RegValue& value = values_[it->second];
    value.type = type;
    value.data = std::move(data);
    return;
  }
  value_index_.emplace_hint(it, std::string(name), values_.size());
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::RemoveValue(std::string_view name) {
  auto it = value_index_.find(name);
  if (it == value_index_.end()) return false;
  const std::size_t position = it->second;
  value_index_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  for (auto& [other, index] : value_index_) {
    if (index > position) --index;
  }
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
