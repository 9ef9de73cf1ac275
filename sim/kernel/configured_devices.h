// The devices configured in the registry, as the driver library stores them:
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\QELTRBS\DeviceNNN
// (NNN the device number, at least three digits) with "BoardID",
// "BaseAddress" and, per board, "Interrupt", "Interrupt1", "DMA",
// "TimerClock", "ChanConfig", "CJCChannel", "NumExpChan", "IoPortCount" and
// the expansion entries "Daughter 0" to "Daughter 15".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char* kServiceKeyPath = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS";

// One "Daughter i" entry: " %5lu %5u %5u %5u" of board type, channel count,
// board count and gain.
struct DaughterConfig {
  std::uint32_t board_type = 0;  // 0: no expansion board on the channel
  std::uint32_t channel_count = 0;
  std::uint32_t board_count = 0;
  double gain = 1.0;
};

struct ConfiguredDevice {
  std::uint32_t device = 0;
  std::uint32_t board_id = 0;
  std::uint32_t base_address = 0;
  std::optional<std::uint32_t> interrupt;
  std::optional<std::uint32_t> interrupt1;
  std::optional<std::uint32_t> dma;
  std::optional<std::uint32_t> timer_clock;  // MHz
  std::optional<std::uint32_t> io_port_count;
  std::uint32_t chan_config = 0;           // non-zero: 8 differential channels
  std::uint32_t cjc_channel = 0xFFFFFFFF;  // 0xFFFFFFFF: none
  std::uint32_t num_exp_chan = 0;
  std::array<DaughterConfig, 16> daughters{};
  std::uint32_t sync_ao = 0;  // "SyncAO" (TRB-610)
  // "AoSettings": per output channel the reference mode (0 internal) and the
  // voltage and current ranges (TRB-610, TRB-623).
  struct AoSetting {
    std::uint16_t reference_mode = 0;
    float voltage_high = 0.0f;
    float voltage_low = 0.0f;
    float current_high = 0.0f;
    float current_low = 0.0f;
  };
  std::optional<std::array<AoSetting, 2>> ao_settings;
};

// Parses the 40-byte "AoSettings" value (two 20-byte blocks: u16 reference
// mode, 2 unused bytes, f32 voltage high, voltage low, current high, current
// low, little-endian); none for another size.
std::optional<std::array<ConfiguredDevice::AoSetting, 2>> ParseAoSettings(const std::uint8_t* data,
                                                                          std::size_t size);

// "Device007" for 7, "Device1234" for 1234.
std::string DeviceKeyName(std::uint32_t device);
// kServiceKeyPath + "\\" + DeviceKeyName(device).
std::string DeviceKeyPath(std::uint32_t device);

// Reads the DWORD "BoardID" and "BaseAddress" of a device key; false when the
// key or either value is missing (or not 4 bytes long).
bool ReadDeviceBoardAndBase(std::uint32_t device, std::uint32_t* board_id,
                            std::uint32_t* base_address);
// Reads a whole device key; none when ReadDeviceBoardAndBase fails. Other
// values are optional; an unreadable Daughter entry is left empty.
std::optional<ConfiguredDevice> ReadConfiguredDevice(std::uint32_t device);
// Every device key under the service key (names of the DeviceNNN form only),
// by ascending device number.
std::vector<ConfiguredDevice> ReadConfiguredDevices();

// Parses a Daughter entry's text; none when it does not start with the three
// integers.
std::optional<DaughterConfig> ParseDaughterEntry(const std::string& text);

}  // namespace sim
