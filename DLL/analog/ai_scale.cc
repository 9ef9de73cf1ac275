// AIScale: a 12-bit reading to volts, given the full-scale voltage, the
// reading at full scale and the reading that means 0 V. Touches no hardware;
// also used to convert acquired samples.

#include <cstdint>

#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AIScale(std::uint16_t reading, float full_scale,
                                         std::uint16_t high_count, std::uint16_t zero_count,
                                         float* result) {
  if (high_count == zero_count) return ErrScaleSpan;
  // No handle here, so the refusal is bare like the span error.
  if (result == nullptr) return ErrInvalidParameter;
  const int counts = static_cast<int>(reading & 0x0FFF) - static_cast<int>(zero_count);
  const int span = static_cast<int>(high_count) - static_cast<int>(zero_count);
  *result = static_cast<float>(static_cast<double>(counts) * static_cast<double>(full_scale) /
                               static_cast<double>(span));
  return 0;
}
