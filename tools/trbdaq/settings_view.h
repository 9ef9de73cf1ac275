// A device's stored settings as a readable record.
#pragma once

#include "output.h"
#include "qeltrbs.h"

namespace trbdaq {

Json SettingsView(std::uint32_t device_number, const QelDeviceSettings& settings);

}  // namespace trbdaq
