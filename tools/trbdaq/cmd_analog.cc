// trbdaq read, scan and tc: analog input in volts and thermocouple
// temperatures.

#include <algorithm>

#include "command.h"
#include "series.h"
#include "units.h"

namespace trbdaq {
namespace {

std::uint16_t Gain(const Args& args) {
  return static_cast<std::uint16_t>(
      ParseUnsigned(args.Option("gain").value_or("0"), "gain", 0xFFFF));
}

std::uint16_t Trigger(const Args& args) { return args.Flag("external") ? 1 : 0; }

int RunRead(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel =
      static_cast<std::uint16_t>(ParseUnsigned(args.Require("channel"), "channel", 0xFFFF));
  const std::uint16_t gain = Gain(args);
  const auto exp = args.Option("exp");
  const std::uint16_t trigger = Trigger(args);
  const SeriesOptions series = SeriesFromArgs(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;

  std::uint16_t exp_channel = 0;
  if (exp) {
    exp_channel = static_cast<std::uint16_t>(ParseUnsigned(*exp, "--exp", 0xFFFF));
  } else {
    const std::uint32_t r = AIConfig(device.handle(), channel, gain);
    if (r != 0) return Fail(context, r);
  }
  return RunSeries(context, series, {"channel", "gain", "volts"}, [&](Json& row) {
    float volts = 0;
    const std::uint32_t r =
        exp ? AIVoltageInExp(device.handle(), channel, gain, exp_channel, &volts)
            : AIVoltageIn(device.handle(), channel, gain, trigger, &volts);
    row["channel"] = channel;
    row["gain"] = gain;
    row["volts"] = volts;
    return r;
  });
}

int RunScan(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const std::uint16_t inputs = std::max<std::uint16_t>(device.analog_inputs(), 1);
  const auto channels = ParseChannels(args.Require("channel"), inputs);
  // One gain for all channels, or one per channel.
  std::vector<std::uint16_t> gains;
  const std::string gain_text = args.Option("gain").value_or("0");
  for (std::size_t start = 0;;) {
    const std::size_t comma = gain_text.find(',', start);
    gains.push_back(static_cast<std::uint16_t>(
        ParseUnsigned(gain_text.substr(start, comma - start), "gain", 0xFFFF)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (gains.size() == 1) gains.resize(channels.size(), gains[0]);
  if (gains.size() != channels.size())
    throw UsageError("--gain: give one gain, or one per channel");
  for (std::size_t i = 1; i < channels.size(); ++i) {
    if (channels[i] != (channels[i - 1] + 1) % inputs) {
      throw UsageError("scan: the card scans a run of neighbouring channels (e.g. 0-7 or 14-1)");
    }
  }
  const auto count = static_cast<std::uint16_t>(channels.size());
  const std::uint16_t trigger = Trigger(args);
  const SeriesOptions series = SeriesFromArgs(args);
  const std::uint32_t r = MAIConfig(device.handle(), count, channels[0], gains.data());
  if (r != 0) return Fail(context, r);

  std::vector<std::string> columns;
  for (std::uint16_t c : channels) columns.push_back("ch" + std::to_string(c));
  return RunSeries(context, series, columns, [&](Json& row) {
    std::vector<float> volts(count);
    const std::uint32_t result =
        MAIVoltageIn(device.handle(), count, channels[0], gains.data(), trigger, volts.data());
    for (std::size_t i = 0; i < count; ++i) row[columns[i]] = volts[i];
    return result;
  });
}

std::uint16_t ThermocoupleType(const std::string& text) {
  static const std::string kTypes = "JKSTBREN";
  if (text.size() == 1) {
    const auto at =
        kTypes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (at != std::string::npos) return static_cast<std::uint16_t>(at);
  }
  throw UsageError("--type: thermocouple type J, K, S, T, B, R, E or N");
}

std::uint16_t Scale(const std::string& text, const char** unit) {
  static const char* kUnits[] = {"C", "F", "R", "K"};
  for (std::uint16_t i = 0; i < 4; ++i) {
    if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == kUnits[i][0]) {
      *unit = kUnits[i];
      return i;
    }
  }
  throw UsageError("--scale: C, F, R or K");
}

int RunTc(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel =
      static_cast<std::uint16_t>(ParseUnsigned(args.Require("channel"), "channel", 0xFFFF));
  const auto exp =
      static_cast<std::uint16_t>(ParseUnsigned(args.Option("exp").value_or("0"), "--exp", 0xFFFF));
  const std::uint16_t type = ThermocoupleType(args.Option("type").value_or("K"));
  const char* unit = "C";
  const std::uint16_t scale = Scale(args.Option("scale").value_or("C"), &unit);
  const std::uint16_t gain = Gain(args);
  const SeriesOptions series = SeriesFromArgs(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const std::string type_name(1, "JKSTBREN"[type]);
  return RunSeries(context, series, {"channel", "input", "type", "temperature", "unit"},
                   [&](Json& row) {
                     float temperature = 0;
                     const std::uint32_t r =
                         TCMuxRead(device.handle(), channel, gain, exp, type, scale, &temperature);
                     row["channel"] = channel;
                     row["input"] = exp;
                     row["type"] = type_name;
                     row["temperature"] = temperature;
                     row["unit"] = unit;
                     return r;
                   });
}

}  // namespace

int RunReadCommand(Context& context, const Args& args) { return RunRead(context, args); }
int RunScanCommand(Context& context, const Args& args) { return RunScan(context, args); }
int RunTcCommand(Context& context, const Args& args) { return RunTc(context, args); }

}  // namespace trbdaq
