/*
 * Board properties sit in one constant table, and both lookups return pointers into it that stay
 * valid for the whole run. A type code is compared exactly; a name is upper-cased first, and the
 * two short KSB-550 and KSB-551 forms are turned into a type code. No match gives null, which
 * callers must test for. The sensor conversion does not consult the table.
 */
#include "sim/signals/ksb_models.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {

namespace {

// The gains each board's jumpers offer, as the configuration dialog lists them.
constexpr double kKsb550Gains[] = {1, 2, 10, 50, 100, 200, 500, 1000};
constexpr double kKsb520Gains[] = {1, 10, 50, 100, 200, 1000};
constexpr double kKsb530Gains[] = {1, 100, 200, 500, 1000};
constexpr double kKsb510Gains[] = {0.5, 1, 2, 10, 50, 100, 200, 1000};
constexpr double kKsb540Gains[] = {1};

constexpr KsbModel kModels[] = {
    {KsbType::kKsb550, "KSB-550/551", 16, 0x0F, 1, kKsb550Gains, true,
     ColdJunctionSensor::k24mVPerDegC},
    {KsbType::kKsb520, "KSB-520", 8, 0x07, 1, kKsb520Gains, true, ColdJunctionSensor::k24mVPerDegC},
    {KsbType::kKsb530, "KSB-530", 16, 0x0F, 1, kKsb530Gains, true,
     ColdJunctionSensor::k24mVPerDegC},
    {KsbType::kKsb560,
     "KSB-560",
     kKsb560LastInputChannel - kKsb560FirstInputChannel + 1,
     0,
     1,
     {},
     false,
     ColdJunctionSensor::k10mVPerKelvin},
    {KsbType::kKsb510, "KSB-510", 8, 0x07, 1, kKsb510Gains, true, ColdJunctionSensor::k24mVPerDegC},
    // Bits 7-4 carry the board address of a cascade: up to 16 boards.
    {KsbType::kKsb540, "KSB-540", 16, 0x0F, 16, kKsb540Gains, true,
     ColdJunctionSensor::k24mVPerDegC},
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The lambda takes unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

}  // namespace

std::span<const KsbModel> KsbModels() { return kModels; }

const KsbModel* FindKsbModel(std::uint32_t type_code) {
  for (const KsbModel& model : kModels) {
    if (static_cast<std::uint32_t>(model.type) == type_code) return &model;
  }
  return nullptr;
}

const KsbModel* FindKsbModel(std::string_view name) {
  const std::string upper = Upper(name);
  // The row's name is the joined KSB-550/551, so neither short form would match in the loop below;
  // 256 is that row's type code.
  if (upper == "KSB-550" || upper == "KSB-551") return FindKsbModel(256u);
  for (const KsbModel& model : kModels) {
    if (upper == model.name) return &model;
  }
  return nullptr;
}

double ColdJunctionSensorVolts(ColdJunctionSensor sensor, double celsius) {
  switch (sensor) {
    case ColdJunctionSensor::k10mVPerKelvin:
      // At 25 degC this is 2.73 + 0.25 = 2.98 V, while the other sensor gives 0.0244 * 25 = 0.61
      // V.
      return kKsb560CjcVoltsAtZero + kKsb560CjcVoltsPerKelvin * celsius;
    case ColdJunctionSensor::k24mVPerDegC:
      break;
  }
  return kMuxCjcVoltsPerDegC * celsius;
}

}  // namespace sim
