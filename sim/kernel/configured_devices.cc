/*
 * Turns the driver library's registry keys into ConfiguredDevice values, opening them for reading.
 * Enumeration filters the subkey names down to device numbers, reads each of those devices by its
 * own key path and sorts the results. A device counts as configured when its board ID and base
 * address can both be read; the other values are optional or have a default. Each full device read
 * runs in its own transaction. The two parsers work on plain bytes and text, so they need no
 * registry.
 */
#include "sim/kernel/configured_devices.h"

#include <ktmw32.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// An open registry key, closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would make two destructors close the same handle.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Inside `transaction` unless it is INVALID_HANDLE_VALUE.
  bool Open(const std::string& path, HANDLE transaction = INVALID_HANDLE_VALUE) {
    // Call this once per object: the new handle is stored without closing one already held.
    return (transaction != INVALID_HANDLE_VALUE
                ? RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_,
                                        transaction, nullptr)
                : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_)) ==
           ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

  std::optional<std::uint32_t> Dword(const char* name) const {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    // The type is fetched but not compared, so any value of exactly 4 bytes is accepted. A longer
    // one makes the query fail, a shorter one is caught by the size test.
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value) {
      return std::nullopt;
    }
    return value;
  }

  std::optional<std::vector<std::uint8_t>> Binary(const char* name) const {
    // Room for 64 bytes, more than the 40 of "AoSettings". A longer value makes the query fail and
    // gives none.
    std::vector<std::uint8_t> data(64);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // Cut to the stored length, because ParseAoSettings decides by the size.
    data.resize(std::min<std::size_t>(size, data.size()));
    return data;
  }

  std::optional<std::string> Text(const char* name) const {
    char buffer[257] = {};
    // One byte is held back for the terminator, since registry text may be stored without one.
    // Text over 256 bytes gives none.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    buffer[std::min<DWORD>(size, sizeof buffer - 1)] = '\0';
    return std::string(buffer);
  }

 private:
  HKEY key_ = nullptr;
};

// A transaction that only reads: every value of one read comes from the same
// version of the hive, which the registry checks once instead of once per
// value. INVALID_HANDLE_VALUE when none could be made (reads go directly).
class ReadTransaction {
 public:
  // It is not committed; closing the handle ends it, and there are no writes to lose.
  ReadTransaction() : handle_(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
  ~ReadTransaction() {
    // CreateTransaction reports failure as INVALID_HANDLE_VALUE, not null, the same value
    // Key::Open tests for.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The device number of a subkey name of the DeviceNNN form, or none.
std::optional<std::uint32_t> DeviceNumberOf(const std::string& name) {
  constexpr std::size_t kPrefix = 6;  // "Device"
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum below.
  if (name.size() <= kPrefix || name.size() > kPrefix + 10) return std::nullopt;
  std::string prefix = name.substr(0, kPrefix);
  // Registry key names ignore case, so "DEVICE007" has to match too.
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (prefix != "device") return std::nullopt;
  unsigned long long number = 0;
  for (std::size_t i = kPrefix; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    number = number * 10 + static_cast<unsigned>(name[i] - '0');
  }
  // Ten digits can still exceed 32 bits, such as 9999999999.
  if (number > 0xFFFFFFFFull) return std::nullopt;
  const auto device = static_cast<std::uint32_t>(number);
  // Only the name the library forms for that number is its key.
  std::string canonical = DeviceKeyName(device);
  // "Device7" gives 7, whose key is "Device007", so it is refused. Otherwise the caller would read
  // Device007 in its place, perhaps twice.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != canonical) return std::nullopt;
  return device;
}

}  // namespace

std::string DeviceKeyName(std::uint32_t device) {
  // The longest name is 6 letters, 10 digits and the terminator: 17 characters.
  char name[24];
  std::snprintf(name, sizeof name, "Device%03u", static_cast<unsigned>(device));
  return name;
}

std::string DeviceKeyPath(std::uint32_t device) {
  return std::string(kServiceKeyPath) + "\\" + DeviceKeyName(device);
}

namespace {

bool BoardAndBase(const Key& key, std::uint32_t* board_id, std::uint32_t* base_address) {
  const auto id = key.Dword("BoardID");
  const auto base = key.Dword("BaseAddress");
  // Both outputs stay untouched unless both values were read.
  if (!id || !base) return false;
  *board_id = *id;
  *base_address = *base;
  return true;
}

}  // namespace

bool ReadDeviceBoardAndBase(std::uint32_t device, std::uint32_t* board_id,
                            std::uint32_t* base_address) {
  Key key;
  return key.Open(DeviceKeyPath(device)) && BoardAndBase(key, board_id, base_address);
}

std::optional<std::array<ConfiguredDevice::AoSetting, 2>> ParseAoSettings(const std::uint8_t* data,
                                                                          std::size_t size) {
  constexpr std::size_t kBlock = 20;
  if (data == nullptr || size != 2 * kBlock) return std::nullopt;
  auto f32 = [](const std::uint8_t* p) {
    // Built byte by byte, so the data needs no alignment: 00 00 20 41 gives 0x41200000, which is
    // 10.0.
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  std::array<ConfiguredDevice::AoSetting, 2> settings{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    // The second channel starts at byte 20, so its voltage high is read from byte 24.
    const std::uint8_t* block = data + ch * kBlock;
    settings[ch].reference_mode = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
    settings[ch].voltage_high = f32(block + 4);
    settings[ch].voltage_low = f32(block + 8);
    settings[ch].current_high = f32(block + 12);
    settings[ch].current_low = f32(block + 16);
  }
  return settings;
}

std::optional<DaughterConfig> ParseDaughterEntry(const std::string& text) {
  const char* p = text.c_str();
  char* end = nullptr;
  DaughterConfig entry;
  unsigned long fields[3];
  for (unsigned long& field : fields) {
    // strtoul skips leading blanks, so padded columns parse: "  5  16  2  100" gives type 5, 16
    // channels, 2 boards and gain 100. An unmoved end pointer means there was no number.
    field = std::strtoul(p, &end, 10);
    if (end == p) return std::nullopt;
    p = end;
  }
  entry.board_type = static_cast<std::uint32_t>(fields[0]);
  entry.channel_count = static_cast<std::uint32_t>(fields[1]);
  entry.board_count = static_cast<std::uint32_t>(fields[2]);
  const double gain = std::strtod(p, &end);
  // A missing gain counts as 1; text after the gain is ignored.
  entry.gain = end == p ? 1.0 : gain;
  return entry;
}

std::optional<ConfiguredDevice> ReadConfiguredDevice(std::uint32_t device) {
  ConfiguredDevice config;
  config.device = device;
  // Declared before the key, so the key is closed first and the transaction last.
  ReadTransaction transaction;
  Key key;
  if (!key.Open(DeviceKeyPath(device), transaction.get()) ||
      !BoardAndBase(key, &config.board_id, &config.base_address)) {
    return std::nullopt;
  }
  // These stay optional so that the scenario builder can tell an absent value from a stored 0 and
  // pick its own fallback.
  config.interrupt = key.Dword("Interrupt");
  config.interrupt1 = key.Dword("Interrupt1");
  config.dma = key.Dword("DMA");
  config.timer_clock = key.Dword("TimerClock");
  config.io_port_count = key.Dword("IoPortCount");
  config.chan_config = key.Dword("ChanConfig").value_or(0);
  config.cjc_channel = key.Dword("CJCChannel").value_or(0xFFFFFFFF);
  config.num_exp_chan = key.Dword("NumExpChan").value_or(0);
  config.sync_ao = key.Dword("SyncAO").value_or(0);
  if (auto ao = key.Binary("AoSettings")) {
    config.ao_settings = ParseAoSettings(ao->data(), ao->size());
  }
  for (std::size_t i = 0; i < config.daughters.size(); ++i) {
    const std::string name = "Daughter " + std::to_string(i);
    if (auto text = key.Text(name.c_str())) {
      if (auto entry = ParseDaughterEntry(*text)) config.daughters[i] = *entry;
    }
  }
  return config;
}

std::vector<ConfiguredDevice> ReadConfiguredDevices() {
  std::vector<ConfiguredDevice> devices;
  Key service;
  if (!service.Open(kServiceKeyPath)) return devices;
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    // Reset in each round, because the call overwrites it with the length of the name found.
    DWORD size = sizeof name - 1;
    const LSTATUS status =
        RegEnumKeyExA(service.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or a failure: stop either way
    const auto device = DeviceNumberOf(std::string(name));
    if (!device) continue;
    // A subkey without a board ID or base address is passed over and the enumeration goes on.
    if (auto config = ReadConfiguredDevice(*device)) devices.push_back(*config);
  }
  // Enumeration order need not be numeric; as text, "Device1000" comes before "Device999".
  // DefaultScenarioFor favours earlier devices when ports collide, so this order lets the lower
  // number win.
  std::sort(
      devices.begin(), devices.end(),
      [](const ConfiguredDevice& a, const ConfiguredDevice& b) { return a.device < b.device; });
  return devices;
}

}  // namespace sim
