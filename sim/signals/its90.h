// Thermocouple EMF after the ITS-90 reference functions, for the eight
// letter-designated types. The EMF is that of a thermocouple whose reference
// junction is at 0 degC.
#pragma once

#include <optional>
#include <string_view>

namespace sim {

// The codes are the thermocouple type codes the driver library takes.
enum class ThermocoupleType { kJ = 0, kK = 1, kS = 2, kT = 3, kB = 4, kR = 5, kE = 6, kN = 7 };

inline constexpr int kThermocoupleTypeCount = 8;

// EMF in millivolts at `celsius` (reference junction at 0 degC). Outside a
// type's range the nearest range's polynomial is extrapolated.
double ThermocoupleEmfMillivolts(ThermocoupleType type, double celsius);

// "J", "K", ... (the letter).
const char* ThermocoupleTypeName(ThermocoupleType type);
// The type for its letter, either case; none for anything else.
std::optional<ThermocoupleType> ParseThermocoupleType(std::string_view name);

}  // namespace sim
