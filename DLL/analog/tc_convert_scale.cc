// Temperature scales of the thermocouple reads.

#include "analog/thermocouple.h"

namespace qel {
namespace {
// Converts a Celsius temperature to the requested scale in double arithmetic, with Rankine built
// on the Fahrenheit value and Kelvin taken straight from Celsius.
constexpr float kFahrenheitPerKelvinNum = 9.0f;
constexpr float kFahrenheitPerKelvinDen = 5.0f;
constexpr float kFahrenheitAtZeroCelsius = 32.0f;
constexpr float kRankineAtZeroFahrenheit = 459.67f;
constexpr float kKelvinAtZeroCelsius = 273.15f;
}  // namespace

double TCConvertScale(float celsius, std::uint16_t scale) {
  const double t = celsius;
  const double fahrenheit = t * kFahrenheitPerKelvinNum / kFahrenheitPerKelvinDen +
                            static_cast<double>(kFahrenheitAtZeroCelsius);
  switch (scale) {
    case kScaleFahrenheit:
      return fahrenheit;
    case kScaleRankine:
      // Example: 100 degC is 212 degF and so about 671.67 degrees Rankine, which equals 373.15 K
      // times 9/5.
      return fahrenheit + static_cast<double>(kRankineAtZeroFahrenheit);
    case kScaleKelvin:
      return t + static_cast<double>(kKelvinAtZeroCelsius);
    default:  // Celsius, and any unknown code
      return t;
  }
}

}  // namespace qel
