// A device's stored settings as a readable record.
#pragma once

#include "core/device_settings.h"
#include "output.h"

namespace trbdaq {

Json SettingsView(std::uint32_t device_number, const qel::DeviceSettings& settings);

}  // namespace trbdaq
