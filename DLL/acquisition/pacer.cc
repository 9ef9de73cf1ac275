// The pacer of the analog input cards: two cascaded 8254 counters in mode 2
// divide the pacer clock (1 or 10 MHz) down to the sampling rate.

#include <cmath>

#include "acquisition/acquisition.h"
#include "analog/ai_registers.h"
#include "core/port_access.h"

namespace qel {

// Splits clock / rate into two 16-bit divisors whose product is close to it. Both divisions drop
// their remainder, so the product never exceeds the ratio and the real rate can be slightly above
// the requested one.
PacerDivisors ComputePacerDivisors(std::uint16_t clock_mhz, std::uint32_t rate) {
  const double n = static_cast<double>(clock_mhz) * 1000000.0 / static_cast<double>(rate);
  const auto k = static_cast<std::uint32_t>(n / 65535.0);
  const auto whole = static_cast<std::uint32_t>(n);
  PacerDivisors d;
  // Below a ratio of 131070, half of it fits 16 bits. 10 MHz at 1000 Hz gives 10000, so 2 x 5000.
  if (k <= 1) {
    d.d2 = 2;
    d.d1 = static_cast<std::uint16_t>(whole / 2);
  } else {
    // k + 1 exceeds ratio / 65535, which keeps d1 within 16 bits. 1 MHz at 3 Hz gives 333333, k =
    // 5, so 6 x 55555 = 333330.
    d.d2 = static_cast<std::uint16_t>(k + 1);
    d.d1 = static_cast<std::uint16_t>(whole / (k + 1));
  }
  return d;
}

void ProgramPacer(DeviceRecord* record, std::uint32_t clock_mhz, std::uint32_t rate) {
  const PacerDivisors d = ComputePacerDivisors(static_cast<std::uint16_t>(clock_mhz), rate);
  OutPortByte(record, kPacerControlWordOffset, kPacerCounter2Mode2);
  OutPortByte(record, kPacerControlWordOffset, kPacerCounter1Mode2);
  // The low byte goes before the high byte for each counter.
  OutPortByte(record, kPacerCounter2Offset, static_cast<std::uint8_t>(d.d2 & 0xFF));
  OutPortByte(record, kPacerCounter2Offset, static_cast<std::uint8_t>(d.d2 >> 8));
  OutPortByte(record, kPacerCounter1Offset, static_cast<std::uint8_t>(d.d1 & 0xFF));
  OutPortByte(record, kPacerCounter1Offset, static_cast<std::uint8_t>(d.d1 >> 8));
}

void ParkPacer(DeviceRecord* record) {
  ProgramPacer(record, record->settings.TimerClock, kParkedRate);
  // The pacer control is written only after both divisors are loaded.
  OutPortByte(record, kAdPacerControlOffset, kPacerControlStart);
  OutPortByte(record, kAdControlOffset, 0);
}

}  // namespace qel
