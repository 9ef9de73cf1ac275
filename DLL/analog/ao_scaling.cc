#include "analog/ao_scaling.h"

#include <cmath>

#include "analog/ao_registers.h"

namespace qel {

bool AoInCurrentMode(const AoChannelSettings& channel) { return channel.current_low != 0.0f; }

bool AoVoltageCodeValue(std::uint32_t board_id, const AoChannelSettings& channel, float voltage,
                        double* code) {
  const double high = channel.voltage_high;
  const double low = channel.voltage_low;
  if (high == 0.0 || !std::isfinite(high)) return false;
  const double v = voltage;
  if (board_id == kBoardTrb610) {
    if (high + low == 0.0) {
      // Bipolar: -high .. +high over the whole code span, 0 V at mid-scale.
      *code = v * 2048.0 / high + 2048.0;
    } else if (channel.reference == 0) {
      *code = v * 4096.0 / high;
    } else {
      // 0-VREF from the external reference: the converter spans twice the
      // reference, so VREF itself is mid-scale.
      *code = v * 4096.0 / high / 2.0;
    }
    return true;
  }
  // TRB-623: the reference mode selects unipolar (0) or bipolar output.
  if (channel.reference == 0) {
    *code = 4096.0 * v / high;
  } else {
    *code = v * 2048.0 / high + 2048.0;
  }
  return true;
}

double AoCurrentCodeValue(float milliamperes) {
  return (static_cast<double>(milliamperes) - 4.0) * 4096.0 / 16.0;
}

std::uint16_t AoLow16Bits(double code) {
  if (!std::isfinite(code)) return 0;
  // fmod is exact, so this keeps the low 16 bits of the truncated value
  // without converting an out-of-range double to an integer.
  const double low = std::fmod(std::trunc(code), 65536.0);  // (-65536, 65536)
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(low));
}

std::uint16_t AoOutputCode(double code) {
  if (!std::isfinite(code)) return 0xFFFF;
  const double truncated = std::trunc(code);
  if (truncated == 4096.0) return kAoFullScaleCode;
  if (truncated < 0.0 || truncated > kAoFullScaleCode) return 0xFFFF;
  return static_cast<std::uint16_t>(truncated);
}

}  // namespace qel
