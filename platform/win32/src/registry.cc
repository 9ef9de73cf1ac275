// The registry calls on HKEY_LOCAL_MACHINE, over the hive file.
//
// An HKEY names a key by its path, so it stays valid across reloads of the
// hive (another process's commit); a key deleted through this process marks
// the handles open on it, and a key that has vanished from the file fails
// the same way (ERROR_KEY_DELETED). Every call runs in one session of the
// hive under the registry mutex: shared file lock to read, exclusive to
// change, never nested with the kernel lock.
#include "win32/registry.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "hive_file.h"
#include "kernel_objects.h"
#include "platform/registry_hive.h"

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
};

struct Registry {
  std::mutex mutex;
  HiveFile hive;
  std::unordered_map<std::uint32_t, KeyHandle> handles;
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
  static const KeyHandle kLocalMachine{{}, KEY_ALL_ACCESS, false};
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

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b,
              std::size_t length) {
  if (a.size() < length || b.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!NamesEqual(a[i], b[i])) return false;
  }
  return true;
}

HKEY NewKeyHandle(Registry& r, std::vector<std::string> path, REGSAM access) {
  std::uint32_t value = NewHandleValue([&](std::uint32_t v) { return r.handles.count(v) != 0; });
  r.handles.emplace(value, KeyHandle{std::move(path), EffectiveAccess(access), false});
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}

// One session of the hive for the length of a call.
class Session {
 public:
  Session(Registry& r, bool exclusive) : r_(r) { status_ = r_.hive.Begin(exclusive); }
  ~Session() { r_.hive.End(); }
  LSTATUS status() const { return status_; }

 private:
  Registry& r_;
  LSTATUS status_;
};

// The key a handle names in the loaded hive, or null with *status set.
RegKey* KeyOf(Registry& r, const KeyHandle& handle, LSTATUS* status) {
  RegKey* key = handle.deleted ? nullptr : FindKey(r.hive.root(), handle.path);
  if (key == nullptr) *status = ERROR_KEY_DELETED;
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

LSTATUS OpenOrCreate(HKEY key, LPCSTR subkey, REGSAM sam, PHKEY result, bool create,
                     LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (create && subkey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* parent = Resolve(r, key, &status);
    if (parent == nullptr) return status;
    std::vector<std::string> names;
    if ((status = SplitPath(subkey, &names)) != ERROR_SUCCESS) return status;
    const REGSAM parent_access = parent->access;
    std::vector<std::string> path = parent->path;
    const bool parent_deleted = parent->deleted;

    Session session(r, create);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* at = parent_deleted ? nullptr : FindKey(r.hive.root(), path);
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
      if (created && (status = r.hive.Commit()) != ERROR_SUCCESS) return status;
    }
    *result = NewKeyHandle(r, std::move(path), sam);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
  });
}

}  // namespace

std::size_t RegistryKeyCount() {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  return r.handles.size();
}

}  // namespace trbwin32

using namespace trbwin32;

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

WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam,
                                       PHKEY result) {
  return OpenOrCreate(key, subkey, sam, result, false, nullptr);
}

WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR klass,
                                         DWORD options, REGSAM sam, LPSECURITY_ATTRIBUTES security,
                                         PHKEY result, LPDWORD disposition) {
  return OpenOrCreate(key, subkey, sam, result, true, disposition);
}

WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                          LPBYTE data, LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    if ((handle->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Session session(r, false);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* at = KeyOf(r, *handle, &status);
    if (at == nullptr) return status;
    const RegValue* value = at->FindValue(name != nullptr ? name : "");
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

WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                        const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  std::string_view value_name = name != nullptr ? name : "";
  if (!ValidValueName(value_name)) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Session session(r, true);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* at = KeyOf(r, *handle, &status);
    if (at == nullptr) return status;
    at->SetValue(value_name, type, std::vector<BYTE>(data, data + size));
    return r.hive.Commit();
  });
}

WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                                       LPDWORD reserved, LPSTR klass, LPDWORD class_size,
                                       void* last_write_time) {
  if (name == nullptr || name_size == nullptr || reserved != nullptr ||
      (klass != nullptr && class_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    if ((handle->access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    Session session(r, false);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* at = KeyOf(r, *handle, &status);
    if (at == nullptr) return status;
    if (index >= at->subkeys().size()) return ERROR_NO_MORE_ITEMS;
    const std::string& found = at->subkeys()[index]->name();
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
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    std::vector<std::string> names;
    if ((status = SplitPath(subkey, &names)) != ERROR_SUCCESS) return status;
    std::vector<std::string> path = handle->path;
    const bool deleted = handle->deleted;
    Session session(r, true);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* parent = deleted ? nullptr : FindKey(r.hive.root(), path);
    if (parent == nullptr) return ERROR_KEY_DELETED;
    path.insert(path.end(), names.begin(), names.end());
    if (path.empty()) return ERROR_ACCESS_DENIED;  // HKEY_LOCAL_MACHINE itself
    std::vector<std::string> parent_path(path.begin(), path.end() - 1);
    RegKey* container = FindKey(r.hive.root(), parent_path);
    RegKey* target = container != nullptr ? container->FindSubkey(path.back()) : nullptr;
    if (target == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys().empty()) return ERROR_ACCESS_DENIED;
    container->RemoveSubkey(path.back());
    if ((status = r.hive.Commit()) != ERROR_SUCCESS) return status;
    for (auto& [value, open] : r.handles) {
      if (SamePath(open.path, path, path.size())) open.deleted = true;
    }
    return ERROR_SUCCESS;
  });
}

WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  return Locked([&](Registry& r) -> LSTATUS {
    LSTATUS status = ERROR_SUCCESS;
    const KeyHandle* handle = Resolve(r, key, &status);
    if (handle == nullptr) return status;
    if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Session session(r, true);
    if (session.status() != ERROR_SUCCESS) return session.status();
    RegKey* at = KeyOf(r, *handle, &status);
    if (at == nullptr) return status;
    if (!at->RemoveValue(name != nullptr ? name : "")) return ERROR_FILE_NOT_FOUND;
    return r.hive.Commit();
  });
}

WIN32_API LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return Locked([&](Registry& r) -> LSTATUS {
    std::uint32_t value = HandleValue(key);
    return value != 0 && r.handles.erase(value) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

}  // extern "C"
