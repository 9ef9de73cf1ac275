// TCMuxRead: the temperature at a thermocouple wired through an expansion
// board. The board's cold-junction sensor gives the terminal block's
// temperature; its EMF, added to the thermocouple's measured EMF, gives the
// EMF against 0 degC, which the inverse reference function turns into the
// temperature.
//
// Two wirings: the KSB-560 puts its thermocouples straight on A/D channels
// and its sensor (10 mV/K, 2.73 V at 0 degC) on A/D channel 0; the
// multiplexing boards put their inputs, amplified, on one A/D channel and
// their sensor (24.4 mV/degC, 0 V at 0 degC) on the configured CJC channel.

#include <windows.h>

#include <algorithm>

#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/thermocouple.h"
#include "core/board_resources.h"
#include "core/refusal.h"

namespace qel {
namespace {

enum class Wiring { kDirect, kMultiplexed };

constexpr std::uint16_t kProbeGain = 8;  // +/-10 V: the widest range
constexpr double kMidScale = 2047.5;     // the reading halfway between 0 and 4095
constexpr double kProbeFullScale = 10.0;
constexpr double kCountSpan = 4095.0;
constexpr int kColdJunctionReadings = 50;
constexpr int kThermocoupleReadings = 5;
constexpr DWORD kRangeSettleMs = 1;
constexpr std::uint16_t kKsb560SensorChannel = 0;
constexpr double kKsb560VoltsAtZero = 2.73;
constexpr double kKsb560DegreesPerVolt = 100.0;
constexpr double kMuxSensorMillivoltsPerDegree = 24.4;
constexpr RangeRecord kWidestRange = {8, 10.0f, -10.0f, 20.0f};

// The cold junction's temperature in degC, measured on A/D channel
// `channel`: a first reading on the widest range picks the narrowest range
// that holds the sensor voltage, then 50 readings on that range are
// averaged.
std::uint32_t MeasureColdJunction(DeviceRecord* record, Wiring wiring, std::uint16_t channel,
                                  float* celsius) {
  const DeviceHandle handle = HandleOf(record);
  if (std::uint32_t status = AIConfig(handle, channel, kProbeGain); status != 0) return status;
  std::uint16_t reading = 0;
  if (std::uint32_t status = AIBinaryIn(handle, channel, 0, &reading); status != 0) {
    return status;
  }
  const auto probe =
      static_cast<float>((static_cast<double>(reading) - kMidScale) * kProbeFullScale / kMidScale);

  RangeRecord range = kWidestRange;  // holds every probe reading
  AIRangeForVoltage(probe, &range);
  if (std::uint32_t status = AIConfig(handle, channel, static_cast<std::uint16_t>(range.gain));
      status != 0) {
    return status;
  }
  Sleep(kRangeSettleMs);

  float sum = 0.0f;
  for (int i = 0; i < kColdJunctionReadings; ++i) {
    if (std::uint32_t status = AIBinaryIn(handle, channel, 0, &reading); status != 0) {
      return status;
    }
    sum = static_cast<float>(sum + static_cast<float>(reading));
  }
  const auto average = static_cast<float>(sum / static_cast<float>(kColdJunctionReadings));

  const double volts_per_count = static_cast<double>(range.span) / kCountSpan;
  const auto sensor_volts = static_cast<float>(
      range.low < 0.0f ? volts_per_count * (static_cast<double>(average) - kMidScale)
                       : volts_per_count * static_cast<double>(average));
  *celsius = static_cast<float>(
      wiring == Wiring::kDirect
          ? (static_cast<double>(sensor_volts) - kKsb560VoltsAtZero) * kKsb560DegreesPerVolt
          : static_cast<double>(sensor_volts) * 1000.0 / kMuxSensorMillivoltsPerDegree);
  return 0;
}

// The thermocouple's own EMF in volts, averaged over five readings.
std::uint32_t ReadThermocoupleVolts(DeviceRecord* record, Wiring wiring, std::uint16_t channel,
                                    std::uint16_t gain, std::uint16_t exp_channel, float* sum) {
  const DeviceHandle handle = HandleOf(record);
  *sum = 0.0f;
  if (wiring == Wiring::kDirect) {
    if (std::uint32_t status = AIConfig(handle, channel, gain); status != 0) return status;
    Sleep(kRangeSettleMs);
  }
  for (int i = 0; i < kThermocoupleReadings; ++i) {
    float volts = 0.0f;
    // The multiplexed path selects the board's input and configures the
    // channel on every reading.
    const std::uint32_t status = wiring == Wiring::kDirect
                                     ? AIVoltageIn(handle, channel, gain, 0, &volts)
                                     : AIVoltageInExp(handle, channel, gain, exp_channel, &volts);
    if (status != 0) return status;
    *sum = static_cast<float>(*sum + volts);
  }
  return 0;
}

std::uint32_t ReadTemperature(DeviceRecord* record, Wiring wiring, std::uint16_t channel,
                              std::uint16_t gain, std::uint16_t exp_channel, std::uint16_t type,
                              std::uint16_t scale, float* temperature) {
  const std::uint32_t cjc_setting = record->settings.CJCChannel;
  // A setting beyond 16 bits must not alias a valid channel: it is handed
  // on as the largest channel number, which the configuration refuses.
  const std::uint16_t sensor_channel =
      wiring == Wiring::kDirect
          ? kKsb560SensorChannel
          : static_cast<std::uint16_t>(std::min<std::uint32_t>(cjc_setting, 0xFFFF));

  float cold_junction = 0.0f;
  if (std::uint32_t status = MeasureColdJunction(record, wiring, sensor_channel, &cold_junction);
      status != 0) {
    return status;
  }
  // The CJC channel itself reads as the cold junction's temperature.
  if (channel == cjc_setting) {
    *temperature = static_cast<float>(TCConvertScale(cold_junction, scale));
    return 0;
  }

  const float cold_junction_emf = TCTempToEmf(cold_junction, type);
  float sum = 0.0f;
  if (std::uint32_t status =
          ReadThermocoupleVolts(record, wiring, channel, gain, exp_channel, &sum);
      status != 0) {
    return status;
  }
  const auto total_emf = static_cast<float>(
      static_cast<double>(sum) / kThermocoupleReadings * 1000.0 + cold_junction_emf);
  const float celsius = TCEmfToTemp(total_emf, type);
  *temperature = static_cast<float>(TCConvertScale(celsius, scale));
  return 0;
}

}  // namespace

std::uint32_t TCReadDirect(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                           std::uint16_t exp_channel, std::uint16_t type, std::uint16_t scale,
                           float* temperature) {
  return ReadTemperature(record, Wiring::kDirect, channel, gain, exp_channel, type, scale,
                         temperature);
}

std::uint32_t TCReadMux(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                        std::uint16_t exp_channel, std::uint16_t type, std::uint16_t scale,
                        float* temperature) {
  return ReadTemperature(record, Wiring::kMultiplexed, channel, gain, exp_channel, type, scale,
                         temperature);
}

}  // namespace qel

extern "C" QEL_API std::uint32_t TCMuxRead(DeviceHandle handle, std::uint16_t channel,
                                           std::uint16_t gain, std::uint16_t exp_channel,
                                           std::uint16_t type, std::uint16_t scale,
                                           float* temperature) {
  constexpr std::uint16_t kHighestTcGain = 8;  // the TRB-621/623 amplifier's codes
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const qel::DeviceSettings& s = record->settings;
  if (channel >= AdChannelCount(s)) return RefuseInputChannel(record, channel);
  if (s.NumExpChan == 0) {
    return Refuse(record, ErrNoExpansion, "the device's configuration has no expansion boards");
  }
  // The range table of the cold-junction measurement holds the TRB-621/623
  // gain codes; the TRB-620 and the TRB-622 are not served.
  if (s.board_id != kBoardTrb621 && s.board_id != kBoardTrb623) {
    return Refuse(record, ErrNotSupported,
                  "thermocouples are read on the TRB-621 and TRB-623 only");
  }
  if (gain > kHighestTcGain) return RefuseGain(record, gain, kHighestTcGain);
  if (temperature == nullptr) return DeviceError(record, ErrInvalidParameter);

  const bool ksb560 =
      s.daughters[channel].board_type == qel::kKsb560 ||
      (channel + 1 < qel::kMaxAdChannels && s.daughters[channel + 1].board_type == qel::kKsb560);
  // A channel without a board carries no thermocouple: its reading would be
  // whatever the input holds, converted as an EMF. The cold-junction
  // channel itself answers with the junction's temperature.
  if (!ksb560 && s.daughters[channel].board_type == qel::kKsbNone && channel != s.CJCChannel) {
    return RefuseNoBoardOnChannel(record, channel);
  }
  // The multiplexing boards' junction is measured on the CJC channel; with
  // none configured (or one beyond the inputs) there is nothing to
  // compensate with.
  if (!ksb560 && s.CJCChannel >= AdChannelCount(s)) {
    if (s.CJCChannel == QEL_NO_CJC_CHANNEL) {
      return Refuse(record, ErrInvalidChannel,
                    "no cold-junction sensor channel is configured for the expansion boards");
    }
    return Refuse(record, ErrInvalidChannel,
                  "cold-junction sensor channel %u: the %s is set for inputs 0-%u",
                  static_cast<unsigned>(s.CJCChannel), qel::BoardModelText(s.board_id),
                  static_cast<unsigned>(AdChannelCount(s) - 1));
  }
  return ksb560 ? TCReadDirect(record, channel, gain, exp_channel, type, scale, temperature)
                : TCReadMux(record, channel, gain, exp_channel, type, scale, temperature);
}
