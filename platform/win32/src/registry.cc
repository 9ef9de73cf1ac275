// The registry calls on HKEY_LOCAL_MACHINE, over the hive file.
//
// An HKEY names a key by its path, so it stays valid across reloads of the
// hive (another process's commit); a key deleted through this process marks
// the handles open on it, and a key that has vanished from the file fails
// the same way (ERROR_KEY_DELETED). Every call runs under the registry mutex,
// never nested with the kernel lock, in one session of the hive (shared
// file lock to read, exclusive to change) or, for a key of a transaction,
// on the transaction's view; a commit makes the transaction's changes again
// on the hive in one session and writes the hive once.
#include "win32/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "hive_file.h"
#include "kernel_objects.h"
#include "platform/registry_hive.h"
#include "registry_transaction.h"
#include "win32/ktm.h"

namespace trbwin32 {
namespace {

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

struct KeyHandle {
  std::vector<std::string> path;  // below HKEY_LOCAL_MACHINE, as stored
  REGSAM access = 0;
  bool deleted = false;
  std::shared_ptr<TransactionObject> transaction;  // null: the hive itself
  // Where the key was found last, in which tree and at which of the
  // registry's stamps: a call on the same, unedited tree finds it there
  // without walking the path again.
  mutable RegKey* found = nullptr;
  mutable const RegKey* found_in = nullptr;
  mutable std::uint64_t found_at = 0;
};

struct Registry {
  std::mutex mutex;
  HiveFile hive;
  std::unordered_map<std::uint32_t, KeyHandle> handles;
  std::uint64_t edits = 0;  // sessions that could change a tree, hive or transaction's

  // Changes whenever a tree a key was found in may have been edited, copied,
  // loaded again or freed (a new tree comes only from a load, a copy or an
  // edit of a transaction's view).
  std::uint64_t Stamp() const { return edits + hive.trees(); }
};

Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

bool IsLocalMachine(HKEY key) { return key == HKEY_LOCAL_MACHINE; }
bool IsPredefined(HKEY key) {
  auto v = reinterpret_cast<std::uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x800000FFu;
}

REGSAM EffectiveAccess(REGSAM sam) {
  REGSAM access = sam & 0x000FFFFFu;
  if (sam & kGenericRead) access |= KEY_READ;
  if (sam & kGenericWrite) access |= KEY_WRITE;
  if (sam & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

// With the registry mutex held: the handle's state, or null with *status
// set.
const KeyHandle* Resolve(Registry& r, HKEY key, LSTATUS* status) {
  static const KeyHandle kLocalMachine{{}, KEY_ALL_ACCESS, false, nullptr};
  if (IsLocalMachine(key)) return &kLocalMachine;
  std::uint32_t value = IsPredefined(key) ? 0 : HandleValue(key);
  auto it = value == 0 ? r.handles.end() : r.handles.find(value);
  if (it == r.handles.end()) {
    *status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return &it->second;
}

// "A\B\C" as names; a trailing backslash is tolerated, any other empty name
// is not, nor a character the hive text cannot hold.
LSTATUS SplitPath(const char* subkey, std::vector<std::string>* names) {
  if (subkey == nullptr) return ERROR_SUCCESS;
  std::string_view rest(subkey);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view name = rest.substr(0, end);
    if (name.empty() || name.size() > kMaxKeyNameLength) return ERROR_BAD_PATHNAME;
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 0x20) return ERROR_BAD_PATHNAME;
    }
    if (names->size() >= kMaxKeyDepth) return ERROR_BAD_PATHNAME;
    names->emplace_back(name);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return ERROR_SUCCESS;
}

bool ValidValueName(std::string_view name) {
  if (name.size() > kMaxValueNameLength) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// True when `path` is `prefix` or below it.
bool IsAtOrBelow(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!NamesEqual(path[i], prefix[i])) return false;
  }
  return true;
}

// Marks the handles of `transaction` (null: of the hive itself) open on
// `path` or below it as deleted.
void MarkDeleted(Registry& r, const std::vector<std::string>& path,
                 const TransactionObject* transaction) {
  for (auto& [value, open] : r.handles) {
    if (open.transaction.get() == transaction && IsAtOrBelow(open.path, path)) open.deleted = true;
  }
}

HKEY NewKeyHandle(Registry& r, std::vector<std::string> path, REGSAM access,
                  std::shared_ptr<TransactionObject> transaction) {
  std::uint32_t value = NewHandleValue([&](std::uint32_t v) { return r.handles.count(v) != 0; });
  r.handles.emplace(
      value, KeyHandle{std::move(path), EffectiveAccess(access), false, std::move(transaction)});
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}

// One session of the hive for the length of a call.
class Session {
 public:
  // An exclusive session may edit the tree: keys found before it, or in it,
  // are looked for again after it.
  Session(Registry& r, bool exclusive) : r_(r), exclusive_(exclusive) {
    if (exclusive_) ++r_.edits;
    status_ = r_.hive.Begin(exclusive);
  }
  ~Session() {
    r_.hive.End();
    if (exclusive_) ++r_.edits;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  LSTATUS status() const { return status_; }

 private:
  Registry& r_;
  bool exclusive_;
  LSTATUS status_;
};

// The tree one call works on: the hive, in a session of its own (exclusive
// for a change), or a transaction's view of it (the hive as it was at the
// transaction's first call: a transaction that only reads checks the file
// once and shares the tree in memory).
class View {
 public:
  View(Registry& r, TransactionObject* transaction, bool change)
      : r_(r), transaction_(transaction), change_(change) {
    if (transaction_ == nullptr) {
      session_.emplace(r_, change);
      status_ = session_->status();
      return;
    }
    if (transaction_->state != TransactionObject::State::kActive) {
      status_ = ERROR_TRANSACTION_NOT_ACTIVE;
      return;
    }
    if (!transaction_->view) {
      Session session(r_, false);
      status_ = session.status();
      if (status_ == ERROR_SUCCESS) transaction_->view = r_.hive.SharedRoot();
    }
    // A change is made on a copy of the transaction's own.
    if (change_) ++r_.edits;
    if (status_ == ERROR_SUCCESS && change && transaction_->view.use_count() > 1) {
      transaction_->view = transaction_->view->Clone();
    }
  }
  ~View() {
    if (transaction_ != nullptr && change_) ++r_.edits;
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  LSTATUS status() const { return status_; }
  RegKey& root() { return transaction_ != nullptr ? *transaction_->view : r_.hive.root(); }
  const TransactionObject* transaction() const { return transaction_; }

  // After a change made on root(): the hive is written, or the transaction
  // notes the change for its commit (`change()` makes the note).
  template <typename MakeChange>
  LSTATUS Changed(MakeChange change) {
    if (transaction_ == nullptr) return r_.hive.Commit();
    transaction_->changes.push_back(change());
    return ERROR_SUCCESS;
  }

 private:
  Registry& r_;
  TransactionObject* transaction_;
  bool change_;
  std::optional<Session> session_;
  LSTATUS status_ = ERROR_SUCCESS;
};

// With the registry mutex held: the handle's key in `root`, or null.
RegKey* Find(const Registry& r, RegKey& root, const KeyHandle& handle) {
  if (handle.found_in == &root && handle.found_at == r.Stamp()) return handle.found;
  RegKey* key = FindKey(root, handle.path);
  handle.found = key;
  handle.found_in = key != nullptr ? &root : nullptr;
  handle.found_at = r.Stamp();
  return key;
}

template <typename Body>
LSTATUS Locked(Body&& body) {
  try {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    return body(r);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// The steps every call on an open key shares: resolve the handle, check the
// rights the call needs, bring up the tree the handle works on (the hive or
// its transaction's view) and find the handle's key in it. Then
// `body(registry, view, key, handle)` does the call's own work.
template <typename Body>
LSTATUS OnKey(HKEY key, REGSAM needed, bool change, Body&& body) {
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    if ((handle->access & needed) != needed) return ERROR_ACCESS_DENIED;
    View view(r, handle->transaction.get(), change);
    if (view.status() != ERROR_SUCCESS) return view.status();
    RegKey* at = handle->deleted ? nullptr : Find(r, view.root(), *handle);
    if (at == nullptr) return ERROR_KEY_DELETED;
    return body(r, view, *at, *handle);
  });
}

// The transaction a call names; null for none. *status is set when a
// handle was given that is not a transaction.
std::shared_ptr<TransactionObject> TransactionFor(HANDLE transaction, LSTATUS* status) {
  if (transaction == nullptr || transaction == INVALID_HANDLE_VALUE) {
    *status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  std::shared_ptr<TransactionObject> found = LookupTransaction(transaction);
  if (!found) *status = ERROR_INVALID_HANDLE;
  return found;
}

LSTATUS OpenOrCreate(HKEY key, LPCSTR subkey, REGSAM sam, PHKEY result, bool create,
                     LPDWORD disposition, std::shared_ptr<TransactionObject> transaction) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (create && subkey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* parent = Resolve(r, key, &status);
    if (parent == nullptr) return status;
    std::vector<std::string> names;
    if ((status = SplitPath(subkey, &names)) != ERROR_SUCCESS) return status;
    if (parent->path.size() + names.size() > kMaxKeyDepth) return ERROR_BAD_PATHNAME;
    const REGSAM parent_access = parent->access;
    std::vector<std::string> path = parent->path;
    const bool parent_deleted = parent->deleted && parent->transaction == transaction;

    View view(r, transaction.get(), create);
    if (view.status() != ERROR_SUCCESS) return view.status();
    RegKey* at = parent_deleted ? nullptr : FindKey(view.root(), path);
    if (at == nullptr) return ERROR_KEY_DELETED;

    bool created = false;
    if (!create) {
      for (const std::string& name : names) {
        at = at->FindSubkey(name);
        if (at == nullptr) return ERROR_FILE_NOT_FOUND;
        path.push_back(at->name());
      }
    } else {
      // Opening what exists needs no right on the parent; creating does.
      RegKey* probe = at;
      std::size_t existing = 0;
      while (existing < names.size() && (probe = probe->FindSubkey(names[existing])) != nullptr) {
        ++existing;
      }
      created = existing < names.size();
      if (created && (parent_access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
      for (const std::string& name : names) {
        at = &at->AddSubkey(name);
        path.push_back(at->name());
      }
      if (created) {
        status = view.Changed([&] {
          return RegistryChange{RegistryChange::Kind::kCreateKey, path, {}, REG_NONE, {}};
        });
        if (status != ERROR_SUCCESS) return status;
      }
    }
    *result = NewKeyHandle(r, std::move(path), sam, std::move(transaction));
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS DeleteKey(HKEY key, LPCSTR subkey, std::shared_ptr<TransactionObject> transaction) {
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    std::vector<std::string> names;
    if ((status = SplitPath(subkey, &names)) != ERROR_SUCCESS) return status;
    std::vector<std::string> path = handle->path;
    const bool deleted = handle->deleted && handle->transaction == transaction;
    View view(r, transaction.get(), true);
    if (view.status() != ERROR_SUCCESS) return view.status();
    RegKey* parent = deleted ? nullptr : FindKey(view.root(), path);
    if (parent == nullptr) return ERROR_KEY_DELETED;
    path.insert(path.end(), names.begin(), names.end());
    if (path.empty()) return ERROR_ACCESS_DENIED;  // HKEY_LOCAL_MACHINE itself
    std::vector<std::string> parent_path(path.begin(), path.end() - 1);
    RegKey* container = FindKey(view.root(), parent_path);
    RegKey* target = container != nullptr ? container->FindSubkey(path.back()) : nullptr;
    if (target == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys().empty()) return ERROR_ACCESS_DENIED;
    container->RemoveSubkey(path.back());
    status = view.Changed([&] {
      return RegistryChange{RegistryChange::Kind::kDeleteKey, path, {}, REG_NONE, {}};
    });
    if (status != ERROR_SUCCESS) return status;
    MarkDeleted(r, path, transaction.get());
    return ERROR_SUCCESS;
  });
}

// Makes one of a transaction's changes again on `root`.
LSTATUS Apply(RegKey& root, const RegistryChange& change) {
  using Kind = RegistryChange::Kind;
  switch (change.kind) {
    case Kind::kCreateKey: {
      RegKey* at = &root;
      for (const std::string& name : change.path) at = &at->AddSubkey(name);
      return ERROR_SUCCESS;
    }
    case Kind::kDeleteKey: {
      std::vector<std::string> parent_path(change.path.begin(), change.path.end() - 1);
      RegKey* container = FindKey(root, parent_path);
      RegKey* target = container != nullptr ? container->FindSubkey(change.path.back()) : nullptr;
      if (target == nullptr) return ERROR_SUCCESS;  // gone already
      if (!target->subkeys().empty()) return ERROR_TRANSACTIONAL_CONFLICT;
      container->RemoveSubkey(change.path.back());
      return ERROR_SUCCESS;
    }
    case Kind::kSetValue: {
      RegKey* at = FindKey(root, change.path);
      if (at == nullptr) return ERROR_TRANSACTIONAL_CONFLICT;
      at->SetValue(change.value_name, change.type, change.data);
      return ERROR_SUCCESS;
    }
    case Kind::kDeleteValue: {
      if (RegKey* at = FindKey(root, change.path)) at->RemoveValue(change.value_name);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

void EndTransaction(TransactionObject& transaction, TransactionObject::State state) {
  transaction.state = state;
  transaction.view.reset();
  transaction.changes.clear();
}

}  // namespace

LSTATUS CommitRegistryTransaction(TransactionObject& transaction) {
  return Locked([&](Registry& r) -> LSTATUS {
    using State = TransactionObject::State;
    if (transaction.state != State::kActive) return ERROR_TRANSACTION_NOT_ACTIVE;
    if (transaction.changes.empty()) {
      EndTransaction(transaction, State::kCommitted);
      return ERROR_SUCCESS;
    }
    Session session(r, true);
    LSTATUS status = session.status();
    for (std::size_t i = 0; status == ERROR_SUCCESS && i < transaction.changes.size(); ++i) {
      status = Apply(r.hive.root(), transaction.changes[i]);
    }
    if (status == ERROR_SUCCESS) status = r.hive.Commit();
    if (status != ERROR_SUCCESS) {
      r.hive.Forget();  // the copy in memory holds part of the changes
      EndTransaction(transaction, State::kRolledBack);
      return status;
    }
    // Handles on keys the transaction deleted name deleted keys now, even
    // where it made a key of the same name again.
    for (const RegistryChange& change : transaction.changes) {
      if (change.kind == RegistryChange::Kind::kDeleteKey) MarkDeleted(r, change.path, nullptr);
    }
    EndTransaction(transaction, State::kCommitted);
    return ERROR_SUCCESS;
  });
}

LSTATUS RollbackRegistryTransaction(TransactionObject& transaction) {
  return Locked([&](Registry&) -> LSTATUS {
    if (transaction.state != TransactionObject::State::kActive) {
      return ERROR_TRANSACTION_NOT_ACTIVE;
    }
    EndTransaction(transaction, TransactionObject::State::kRolledBack);
    return ERROR_SUCCESS;
  });
}

std::size_t RegistryKeyCount() {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  return r.handles.size();
}

}  // namespace trbwin32

using trbwin32::DeleteKey;
using trbwin32::FailNextCommitAfter;
using trbwin32::HandleValue;
using trbwin32::IsPredefined;
using trbwin32::KeyHandle;
using trbwin32::Locked;
using trbwin32::OnKey;
using trbwin32::OpenOrCreate;
using trbwin32::Registry;
using trbwin32::RegistryChange;
using trbwin32::RegKey;
using trbwin32::RegValue;
using trbwin32::ResolveHivePath;
using trbwin32::Session;
using trbwin32::SetHivePathOverride;
using trbwin32::State;
using trbwin32::TransactionFor;
using trbwin32::TransactionObject;
using trbwin32::ValidValueName;
using trbwin32::View;

namespace platform {

WIN32_API void SetRegistryHivePath(const std::string& path) { SetHivePathOverride(path); }

WIN32_API std::string RegistryHivePath() { return ResolveHivePath(); }

WIN32_API std::string RegistryHiveError() {
  try {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    Session session(r, false);
    return session.status() == ERROR_SUCCESS ? std::string() : r.hive.error();
  } catch (...) {
    return "out of memory";
  }
}

namespace testing {

WIN32_API void FailNextHiveWriteAfter(std::size_t bytes) { FailNextCommitAfter(bytes); }

}  // namespace testing
}  // namespace platform

extern "C" {

WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD /*options*/, REGSAM sam,
                                       PHKEY result) {
  return OpenOrCreate(key, subkey, sam, result, false, nullptr, nullptr);
}

WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD /*reserved*/,
                                         LPSTR /*klass*/, DWORD /*options*/, REGSAM sam,
                                         LPSECURITY_ATTRIBUTES /*security*/, PHKEY result,
                                         LPDWORD disposition) {
  return OpenOrCreate(key, subkey, sam, result, true, disposition, nullptr);
}

WIN32_API LSTATUS WINAPI RegOpenKeyTransactedA(HKEY key, LPCSTR subkey, DWORD /*options*/,
                                               REGSAM sam, PHKEY result, HANDLE transaction,
                                               PVOID extended) {
  if (result != nullptr) *result = nullptr;
  if (extended != nullptr) return ERROR_INVALID_PARAMETER;
  LSTATUS status = ERROR_SUCCESS;
  auto found = TransactionFor(transaction, &status);
  if (!found) return status;
  return OpenOrCreate(key, subkey, sam, result, false, nullptr, std::move(found));
}

WIN32_API LSTATUS WINAPI RegCreateKeyTransactedA(HKEY key, LPCSTR subkey, DWORD /*reserved*/,
                                                 LPSTR /*klass*/, DWORD /*options*/, REGSAM sam,
                                                 LPSECURITY_ATTRIBUTES /*security*/, PHKEY result,
                                                 LPDWORD disposition, HANDLE transaction,
                                                 PVOID extended) {
  if (result != nullptr) *result = nullptr;
  if (extended != nullptr) return ERROR_INVALID_PARAMETER;
  LSTATUS status = ERROR_SUCCESS;
  auto found = TransactionFor(transaction, &status);
  if (!found) return status;
  return OpenOrCreate(key, subkey, sam, result, true, disposition, std::move(found));
}

WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                          LPBYTE data, LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return OnKey(key, KEY_QUERY_VALUE, false,
               [&](Registry&, View&, RegKey& at, const KeyHandle&) -> LSTATUS {
                 const RegValue* value = at.FindValue(name != nullptr ? name : "");
                 if (value == nullptr) return ERROR_FILE_NOT_FOUND;
                 const auto length = static_cast<DWORD>(value->data.size());
                 if (type != nullptr) *type = value->type;
                 if (data == nullptr) {
                   if (size != nullptr) *size = length;
                   return ERROR_SUCCESS;
                 }
                 if (*size < length) {
                   *size = length;
                   return ERROR_MORE_DATA;
                 }
                 if (length != 0) std::memcpy(data, value->data.data(), length);
                 *size = length;
                 return ERROR_SUCCESS;
               });
}

WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD /*reserved*/, DWORD type,
                                        const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  std::string_view value_name = name != nullptr ? name : "";
  if (!ValidValueName(value_name)) return ERROR_INVALID_PARAMETER;
  return OnKey(key, KEY_SET_VALUE, true,
               [&](Registry&, View& view, RegKey& at, const KeyHandle& handle) -> LSTATUS {
                 std::vector<BYTE> bytes(data, data + size);
                 at.SetValue(value_name, type, bytes);
                 return view.Changed([&] {
                   return RegistryChange{RegistryChange::Kind::kSetValue, handle.path,
                                         std::string(value_name), type, std::move(bytes)};
                 });
               });
}

WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                                       LPDWORD reserved, LPSTR klass, LPDWORD class_size,
                                       void* last_write_time) {
  if (name == nullptr || name_size == nullptr || reserved != nullptr ||
      (klass != nullptr && class_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return OnKey(key, KEY_ENUMERATE_SUB_KEYS, false,
               [&](Registry&, View&, RegKey& at, const KeyHandle&) -> LSTATUS {
                 const RegKey* subkey = at.SubkeyAt(index);
                 if (subkey == nullptr) return ERROR_NO_MORE_ITEMS;
                 const std::string& found = subkey->name();
                 if (*name_size <= found.size()) return ERROR_MORE_DATA;
                 std::memcpy(name, found.c_str(), found.size() + 1);
                 *name_size = static_cast<DWORD>(found.size());
                 if (klass != nullptr) {
                   if (*class_size == 0) return ERROR_MORE_DATA;
                   klass[0] = '\0';
                   *class_size = 0;
                 }
                 // Write times are not kept: a zero FILETIME.
                 if (last_write_time != nullptr) std::memset(last_write_time, 0, 8);
                 return ERROR_SUCCESS;
               });
}

WIN32_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  return DeleteKey(key, subkey, nullptr);
}

WIN32_API LSTATUS WINAPI RegDeleteKeyTransactedA(HKEY key, LPCSTR subkey, REGSAM /*sam*/,
                                                 DWORD /*reserved*/, HANDLE transaction,
                                                 PVOID extended) {
  if (extended != nullptr) return ERROR_INVALID_PARAMETER;
  LSTATUS status = ERROR_SUCCESS;
  auto found = TransactionFor(transaction, &status);
  if (!found) return status;
  return DeleteKey(key, subkey, std::move(found));
}

WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  return OnKey(key, KEY_SET_VALUE, true,
               [&](Registry&, View& view, RegKey& at, const KeyHandle& handle) -> LSTATUS {
                 const std::string value_name = name != nullptr ? name : "";
                 if (!at.RemoveValue(value_name)) return ERROR_FILE_NOT_FOUND;
                 return view.Changed([&] {
                   return RegistryChange{
                       RegistryChange::Kind::kDeleteValue, handle.path, value_name, REG_NONE, {}};
                 });
               });
}

WIN32_API LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  // The handle's transaction, if any, is let go outside the mutex.
  std::shared_ptr<TransactionObject> transaction;
  return Locked([&](Registry& r) -> LSTATUS {
    std::uint32_t value = HandleValue(key);
    auto it = value == 0 ? r.handles.end() : r.handles.find(value);
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    transaction = std::move(it->second.transaction);
    r.handles.erase(it);
    return ERROR_SUCCESS;
  });
}

}  // extern "C"
