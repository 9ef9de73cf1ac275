// The device configuration store: each card's settings under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\QELTRBS\DeviceNNN, a
// listing of installed devices under ...\QELDAQ\DeviceNNN, the kernel
// driver's service entry and its event-log source.

#include "core/settings_store.h"

#include <ktmw32.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/board_resources.h"

namespace qel {

std::uint32_t CurrentDeviceNumber = 0;

namespace {

// Stored texts of the expansion entries and the TRB-623 output range are
// written with this data length: the text, its terminator and filler.
constexpr DWORD kColumnTextLength = 30;
// Readers accept column texts up to this length.
constexpr DWORD kColumnTextReadLimit = 256;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS";
constexpr const char* kEventSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\QELHUPS";
constexpr const char* kResourceKeyRoot = "SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Resources";
constexpr const char* kDriverName = "QELTRB.dll";
constexpr const char* kKernelKey = "QELTRBS";

// Device numbers whose key name the "%03d" form gives: a number above the
// largest signed 32-bit one would come out negative ("Device-01"), a key no
// reader finds, so such devices are refused before any key is touched.
bool HasKeyName(std::uint32_t device_number) {
  return device_number <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

// "DeviceNNN": the device number in at least three digits.
std::string DeviceKeyName(const char* root) {
  char name[32];
  std::snprintf(name, sizeof(name), "\\Device%03d", static_cast<int>(CurrentDeviceNumber));
  return std::string(root) + name;
}

bool QueryInto(HKEY key, const char* name, void* field, DWORD size) {
  return RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(field), &size) ==
         ERROR_SUCCESS;
}

// A text value of up to 256 bytes, always terminated.
bool QueryText(HKEY key, const char* name, char (&text)[kColumnTextReadLimit + 1]) {
  std::memset(text, 0, sizeof(text));
  DWORD size = kColumnTextReadLimit;
  return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
         ERROR_SUCCESS;
}

// Column `index` of a text made of six-character columns.
std::string Column(const char* text, int index) {
  const std::size_t length = std::strlen(text);
  const std::size_t start = static_cast<std::size_t>(index) * 6;
  if (start >= length) return std::string();
  return std::string(text + start, std::min<std::size_t>(6, length - start));
}
long IntegerColumn(const char* text, int index) {
  return std::strtol(Column(text, index).c_str(), nullptr, 10);
}
double RealColumn(const char* text, int index) {
  return std::strtod(Column(text, index).c_str(), nullptr);
}

std::string DaughterValueName(std::uint32_t channel) {
  return "Daughter " + std::to_string(channel);
}

bool SetDword(HKEY key, const char* name, std::uint32_t value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) == ERROR_SUCCESS;
}
bool SetString(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}
bool SetBinary(HKEY key, const char* name, const void* data, DWORD size) {
  return RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}
// A column text with its fixed data length (longer texts keep their whole
// length so nothing is cut).
bool SetColumnText(HKEY key, const std::string& name, const std::string& text) {
  char data[64] = {};
  std::memcpy(data, text.c_str(), std::min(text.size(), sizeof(data) - 1));
  const DWORD size = std::max<DWORD>(kColumnTextLength, static_cast<DWORD>(text.size() + 1));
  return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

// A float truncated toward zero into a range, without undefined conversions.
long TruncateClamped(float value, long low, long high) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(static_cast<double>(value));
  if (truncated < static_cast<double>(low)) return low;
  if (truncated > static_cast<double>(high)) return high;
  return static_cast<long>(truncated);
}

std::string DaughterText(const DaughterEntry& entry) {
  char text[64];
  if (entry.gain >= 0.8f) {
    std::snprintf(text, sizeof(text), " %5lu %5u %5u %5u",
                  static_cast<unsigned long>(entry.board_type), entry.channel_count,
                  entry.board_count, static_cast<unsigned>(TruncateClamped(entry.gain, 0, 99999)));
  } else {
    std::snprintf(text, sizeof(text), " %5lu %5u %5u   %s",
                  static_cast<unsigned long>(entry.board_type), entry.channel_count,
                  entry.board_count, "0.5");
  }
  return text;
}

std::string OutputRangeText(const AoChannelSettings& ao) {
  char text[64];
  // The voltage limits are stored as whole 16-bit numbers.
  std::snprintf(
      text, sizeof(text), " %5u %5ld %5ld", ao.reference,
      static_cast<long>(static_cast<std::int16_t>(TruncateClamped(ao.voltage_high, -32768, 32767))),
      static_cast<long>(static_cast<std::int16_t>(TruncateClamped(ao.voltage_low, -32768, 32767))));
  return text;
}

void SetDeviceName(DeviceSettings* s) {
  char address[24];
  std::snprintf(address, sizeof(address), "I/O=%xH", s->base_address);
  std::string name;
  if (const BoardResources* board = FindBoardResources(s->board_id)) {
    name = std::string(board->model) + " ";
  } else {
    // Unknown boards keep their name and get the address appended.
    name.assign(s->device_name, strnlen(s->device_name, sizeof(s->device_name)));
  }
  name += address;
  std::memset(s->device_name, 0, sizeof(s->device_name));
  std::memcpy(s->device_name, name.c_str(), std::min(name.size(), sizeof(s->device_name) - 1));
}

// Channel count the writer stores for an expansion board type; a card that
// keeps the counts (the TRB-623) stores the configured count of the KSB-520
// and KSB-510.
std::uint16_t ExpansionChannels(std::uint32_t board_type, std::uint16_t configured,
                                bool keeps_counts) {
  switch (board_type) {
    case kKsb550:
      return 16;
    case kKsb520:
      return keeps_counts ? configured : 8;
    case kKsb530:
      return configured;
    case kKsb560:
      return 8;
    case kKsb510:
      return keeps_counts ? configured : 8;
    case kKsb540:
      return 16;
    default:
      return configured;
  }
}

class KeyCloser {
 public:
  explicit KeyCloser(HKEY key) : key_(key) {}
  ~KeyCloser() { RegCloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  HKEY key_;
};

// Closes a transaction handle (an uncommitted transaction rolls back).
class TransactionCloser {
 public:
  explicit TransactionCloser(HANDLE transaction) : transaction_(transaction) {}
  ~TransactionCloser() {
    if (transaction_ != INVALID_HANDLE_VALUE) CloseHandle(transaction_);
  }
  TransactionCloser(const TransactionCloser&) = delete;
  TransactionCloser& operator=(const TransactionCloser&) = delete;
  HANDLE get() const { return transaction_; }

 private:
  HANDLE transaction_;
};

}  // namespace

std::uint32_t ExpansionChannelCount(const DeviceSettings& settings) {
  return settings.ChanConfig != 0 ? 8 : 16;
}

namespace {

template <typename T>
bool QueryField(HKEY key, const char* name, T& field) {
  return QueryInto(key, name, &field, sizeof(field));
}

// The expansion entries the settings say are stored; a missing one is no
// board.
void ReadExpansionEntries(HKEY key, DeviceSettings* s) {
  if (s->NumExpChan == 0) return;
  const std::uint32_t channels = ExpansionChannelCount(*s);
  for (std::uint32_t i = 0; i < channels; ++i) {
    DaughterEntry& entry = s->daughters[i];
    char text[kColumnTextReadLimit + 1];
    if (!QueryText(key, DaughterValueName(i).c_str(), text)) {
      entry = DaughterEntry{};
      continue;
    }
    entry.board_type = static_cast<std::uint32_t>(IntegerColumn(text, 0));
    entry.channel_count = static_cast<std::uint16_t>(IntegerColumn(text, 1));
    entry.board_count = static_cast<std::uint16_t>(IntegerColumn(text, 2));
    entry.gain = static_cast<float>(RealColumn(text, 3));
  }
}

// One value of the device key into its field; false when it is missing or
// larger than its field.
bool ReadValue(HKEY key, StoredValue value, const StoredLayout& layout, DeviceSettings* s) {
  switch (value) {
    case StoredValue::kAllowConflicts:
      return QueryField(key, "AllowConflicts", s->allow_conflicts);
    case StoredValue::kBaseAddress:
      return QueryField(key, "BaseAddress", s->base_address);
    case StoredValue::kIoPortCount:
      return QueryField(key, "IoPortCount", s->io_port_count);
    case StoredValue::kDeviceName:
      return QueryField(key, "DeviceName", s->device_name);
    case StoredValue::kDriverName:
      return QueryField(key, "DriverName", s->driver_name);
    case StoredValue::kKernelKey:
      return QueryField(key, "KernelKey", s->kernel_key);
    case StoredValue::kInterrupt:
      return QueryField(key, "Interrupt", s->interrupt);
    case StoredValue::kInterrupt1:
      return QueryField(key, "Interrupt1", s->interrupt1);
    case StoredValue::kDma:
      return QueryField(key, "DMA", s->dma);
    case StoredValue::kTimerClock:
      return QueryField(key, "TimerClock", s->TimerClock);
    case StoredValue::kCjcChannel:
      return QueryField(key, "CJCChannel", s->CJCChannel);
    case StoredValue::kChanConfig:
      return QueryField(key, "ChanConfig", s->ChanConfig);
    case StoredValue::kNumExpChan:
      return QueryField(key, "NumExpChan", s->NumExpChan);
    case StoredValue::kAoSettings:
      return QueryField(key, "AoSettings", s->ao);
    case StoredValue::kSyncAO:
      return QueryField(key, "SyncAO", s->SyncAO);
    case StoredValue::kDigPortCfg:
      return QueryInto(key, "DigPortCfg", s->DigPortCfg,
                       std::min<DWORD>(layout.dig_port_cfg_bytes, sizeof(s->DigPortCfg)));
    case StoredValue::kOutputRangeText: {
      char text[kColumnTextReadLimit + 1];
      if (!QueryText(key, "AOSettings 0", text)) return false;
      s->ao[0].reference = static_cast<std::uint16_t>(IntegerColumn(text, 0));
      s->ao[0].voltage_high = static_cast<float>(RealColumn(text, 1));
      s->ao[0].voltage_low = static_cast<float>(RealColumn(text, 2));
      return true;
    }
    case StoredValue::kExpansionEntries:
      ReadExpansionEntries(key, s);
      return true;
    case StoredValue::kEnd:
      break;
  }
  return true;
}

}  // namespace

std::uint32_t ReadDeviceSettings(DeviceSettings* s) {
  std::memset(s, 0, sizeof(*s));
  if (!HasKeyName(CurrentDeviceNumber)) return 2;
  // Read in a transaction of its own: the registry looks at the hive once
  // for the whole read instead of once per value, and a writer's commit in
  // the middle cannot mix its values with the previous ones. Without a
  // transaction the key is read directly.
  TransactionCloser transaction(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr));
  const std::string name = DeviceKeyName(kDeviceKeyRoot);
  HKEY key = nullptr;
  const LSTATUS opened = transaction.get() != INVALID_HANDLE_VALUE
                             ? RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ,
                                                     &key, transaction.get(), nullptr)
                             : RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) return 2;
  KeyCloser closer(key);
  if (!QueryField(key, "BoardID", s->board_id)) return 2;
  const BoardResources* board = FindBoardResources(s->board_id);
  if (board == nullptr) return 0;  // an unknown board: only its ID is known
  const StoredLayout& layout = board->stored;
  for (StoredValue value : layout.read) {
    if (value == StoredValue::kEnd) break;
    if (!ReadValue(key, value, layout, s)) return layout.missing_value_result;
  }
  return 0;
}

namespace {

// The expansion entries of an analog input card, then NumExpChan (last, so a
// failed entry leaves the key without it).
bool WriteExpansionEntries(HKEY key, DeviceSettings* s, bool keeps_counts) {
  s->NumExpChan = 0;
  const std::uint32_t channels = ExpansionChannelCount(*s);
  for (std::uint32_t i = 0; i < channels; ++i) {
    DaughterEntry& entry = s->daughters[i];
    if (static_cast<std::int32_t>(entry.board_type) <= 0) continue;
    ++s->NumExpChan;
    entry.channel_count = ExpansionChannels(entry.board_type, entry.channel_count, keeps_counts);
    if (!SetColumnText(key, DaughterValueName(i), DaughterText(entry))) return false;
  }
  return SetDword(key, "NumExpChan", s->NumExpChan);
}

// One of the card's own values of the device key.
bool WriteValue(HKEY key, StoredValue value, const StoredLayout& layout, DeviceSettings* s) {
  switch (value) {
    case StoredValue::kInterrupt:
      return SetDword(key, "Interrupt", s->interrupt);
    case StoredValue::kInterrupt1:
      return SetDword(key, "Interrupt1", s->interrupt1);
    case StoredValue::kDma:
      return SetDword(key, "DMA", s->dma);
    case StoredValue::kTimerClock:
      return SetDword(key, "TimerClock", s->TimerClock);
    case StoredValue::kCjcChannel:
      return SetDword(key, "CJCChannel", s->CJCChannel);
    case StoredValue::kChanConfig:
      return SetDword(key, "ChanConfig", s->ChanConfig);
    case StoredValue::kSyncAO:
      return SetDword(key, "SyncAO", s->SyncAO);
    case StoredValue::kAoSettings:
      return SetBinary(key, "AoSettings", s->ao, sizeof(s->ao));
    case StoredValue::kOutputRangeText:
      return SetColumnText(key, "AOSettings 0", OutputRangeText(s->ao[0]));
    case StoredValue::kDigPortCfg:
      return SetBinary(key, "DigPortCfg", s->DigPortCfg,
                       std::min<DWORD>(layout.dig_port_cfg_bytes, sizeof(s->DigPortCfg)));
    case StoredValue::kExpansionEntries:
      return WriteExpansionEntries(key, s, layout.keeps_expansion_channel_counts);
    default:
      // The values every card has are written before the card's own.
      return true;
  }
}

bool WriteBoardValues(HKEY key, DeviceSettings* s) {
  const BoardResources* board = FindBoardResources(s->board_id);
  if (board == nullptr) return true;
  for (StoredValue value : board->stored.write) {
    if (value == StoredValue::kEnd) break;
    if (!WriteValue(key, value, board->stored, s)) return false;
  }
  return true;
}

}  // namespace

namespace {

// DeleteKeyTree, with every step inside `transaction` (null: none).
std::uint32_t DeleteKeyTreeIn(HKEY root, const char* path, HANDLE transaction) {
  if (path == nullptr || path[0] == '\0') return ERROR_BADKEY;
  HKEY key = nullptr;
  const REGSAM rights = DELETE | KEY_ENUMERATE_SUB_KEYS;
  LSTATUS result = transaction != nullptr
                       ? RegOpenKeyTransactedA(root, path, 0, rights, &key, transaction, nullptr)
                       : RegOpenKeyExA(root, path, 0, rights, &key);
  if (result != ERROR_SUCCESS) return static_cast<std::uint32_t>(result);
  do {
    char name[256];
    DWORD name_size = sizeof(name);
    const LSTATUS enumerated =
        RegEnumKeyExA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (enumerated == ERROR_NO_MORE_ITEMS) {
      result = transaction != nullptr
                   ? RegDeleteKeyTransactedA(root, path, 0, 0, transaction, nullptr)
                   : RegDeleteKeyA(root, path);
      break;
    }
    if (enumerated != ERROR_SUCCESS) {
      result = enumerated;
      break;
    }
    result = static_cast<LSTATUS>(DeleteKeyTreeIn(key, name, transaction));
  } while (result == ERROR_SUCCESS);
  RegCloseKey(key);
  return static_cast<std::uint32_t>(result);
}

// Deletes the key at `path` with its subkeys and creates it afresh, within
// `transaction`; null when it cannot be created.
HKEY RecreateKey(const std::string& path, HANDLE transaction) {
  DeleteKeyTreeIn(HKEY_LOCAL_MACHINE, path.c_str(), transaction);
  HKEY key = nullptr;
  if (RegCreateKeyTransactedA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr, transaction,
                              nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// Both keys of the device, in the order and with the values the store has
// always written, as changes of `transaction`.
bool WriteDeviceKeys(DeviceSettings* s, HANDLE transaction) {
  // The listing key, for hosts that list installed devices.
  HKEY key = RecreateKey(DeviceKeyName(kListingKeyRoot), transaction);
  if (key == nullptr) return false;
  {
    KeyCloser closer(key);
    if (!(SetString(key, "DeviceName", s->device_name) &&
          SetString(key, "DriverName", s->driver_name) &&
          SetString(key, "KernelKey", s->kernel_key) && SetDword(key, "BoardID", s->board_id))) {
      return false;
    }
  }

  // The device key, replaced as a whole.
  key = RecreateKey(DeviceKeyName(kDeviceKeyRoot), transaction);
  if (key == nullptr) return false;
  KeyCloser closer(key);
  return SetString(key, "DeviceName", s->device_name) &&
         SetString(key, "DriverName", s->driver_name) &&
         SetString(key, "KernelKey", s->kernel_key) &&
         SetDword(key, "BaseAddress", s->base_address) && SetDword(key, "BoardID", s->board_id) &&
         SetDword(key, "IoPortCount", s->io_port_count) &&
         SetDword(key, "AllowConflicts", s->allow_conflicts) && WriteBoardValues(key, s);
}

}  // namespace

std::uint32_t WriteDeviceSettings(DeviceSettings* s) {
  if (!HasKeyName(CurrentDeviceNumber)) return 1;
  SetDeviceName(s);
  std::memset(s->driver_name, 0, sizeof(s->driver_name));
  std::memcpy(s->driver_name, kDriverName, std::strlen(kDriverName));
  std::memset(s->kernel_key, 0, sizeof(s->kernel_key));
  std::memcpy(s->kernel_key, kKernelKey, std::strlen(kKernelKey));

  // One change of the registry: a process killed part-way, or a write that
  // fails, leaves the device's previous settings whole instead of a key
  // with some of its values.
  HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  if (transaction == INVALID_HANDLE_VALUE) return 1;
  const bool written = WriteDeviceKeys(s, transaction);
  const bool committed = written && CommitTransaction(transaction) != FALSE;
  if (!written) RollbackTransaction(transaction);
  CloseHandle(transaction);
  return committed ? 0 : 1;
}

std::uint32_t RegisterKernelService() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 1;
  }
  {
    KeyCloser closer(key);
    if (disposition == REG_CREATED_NEW_KEY) {
      static const char kGroup[] = "Extended Base";
      const bool ok = SetDword(key, "Type", 1) && SetDword(key, "Start", 2) &&
                      RegSetValueExA(key, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>(kGroup),
                                     sizeof(kGroup)) == ERROR_SUCCESS &&
                      SetDword(key, "ErrorControl", 1);
      if (!ok) return 1;
    }
  }

  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 0;
  }
  KeyCloser closer(key);
  if (disposition == REG_CREATED_NEW_KEY) {
    static const char kMessageFile[] = "%SystemRoot%\\System32\\IoLogMsg.dll";
    const bool ok = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                                   reinterpret_cast<const BYTE*>(kMessageFile),
                                   sizeof(kMessageFile)) == ERROR_SUCCESS &&
                    SetDword(key, "TypesSupported", 7);
    if (!ok) return 1;
  }
  return 0;
}

std::uint32_t DeleteResourceKeys(std::uint16_t interrupt, std::uint16_t dma_channel) {
  if (interrupt != 0) {
    const std::string path = std::string(kResourceKeyRoot) + "\\INT" + std::to_string(interrupt);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, path.c_str());
  }
  if (dma_channel != 0) {
    const std::string path = std::string(kResourceKeyRoot) + "\\DMA" + std::to_string(dma_channel);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, path.c_str());
  }
  return 1;
}

std::uint32_t DeleteKeyTree(HKEY root, const char* path) {
  return DeleteKeyTreeIn(root, path, nullptr);
}

}  // namespace qel
