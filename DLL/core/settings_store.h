// The device configuration store: settings in the registry under
// HKEY_LOCAL_MACHINE, keyed by the device number in CurrentDeviceNumber.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/device_settings.h"

namespace qel {

// The device number ReadDeviceSettings and WriteDeviceSettings work on; set
// by DeviceOpen and DeviceConfig before they call them.
extern std::uint32_t CurrentDeviceNumber;

inline constexpr const char* kDeviceKeyRoot = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS";
inline constexpr const char* kListingKeyRoot = "SYSTEM\\CurrentControlSet\\Services\\QELDAQ";

// 0 success; 1 or 2 failure (2: no device key or no board ID, or a missing
// value of a digital/output card; 1: a missing value of an analog input card).
std::uint32_t ReadDeviceSettings(DeviceSettings* settings);
// 0 success, 1 failure. Also updates the names, NumExpChan and the entries'
// channel counts in `settings`.
std::uint32_t WriteDeviceSettings(DeviceSettings* settings);
// The kernel driver's service entry and event-log source; 0 success, 1 failure.
std::uint32_t RegisterKernelService();
// Removes the interrupt and DMA resource keys; always 1.
std::uint32_t DeleteResourceKeys(std::uint16_t interrupt, std::uint16_t dma_channel);
// Deletes `path` under `root` with all its subkeys; a system error value.
std::uint32_t DeleteKeyTree(HKEY root, const char* path);

// Number of A/D channels the expansion entries cover: 8 differential or
// 16 single-ended.
std::uint32_t ExpansionChannelCount(const DeviceSettings& settings);

}  // namespace qel
