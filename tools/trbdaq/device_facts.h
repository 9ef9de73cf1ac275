// What trbdaq needs to know of a configured card to explain a refusal in
// words ("channel 8 is above the card's 8 differential inputs").
#pragma once

#include <cstdint>
#include <string>

#include "core/device_settings.h"

namespace trbdaq {

struct DeviceFacts {
  std::uint32_t number = 0;
  qel::DeviceSettings settings{};
  bool configured = false;

  std::uint16_t AnalogInputs() const;    // 8 or 16; 0 without analog input
  std::string AnalogInputsText() const;  // "8 differential inputs"
  std::uint16_t HighestGain() const;     // 8, or 11 on the TRB-622
  std::string Model() const;
};

DeviceFacts FactsOf(std::uint32_t device_number);

}  // namespace trbdaq
