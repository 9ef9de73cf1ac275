// trbdaq read, scan and tc: analog input in volts and thermocouple
// temperatures. A reading at the end of its input range is marked over range
// (the input may lie beyond it); a thermocouple without a gain gets the
// narrowest range that holds its voltage.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "command.h"
#include "range_end.h"
#include "series.h"
#include "units.h"
#include "wait.h"

namespace trbdaq {
namespace {

constexpr double kMaxTriggerWait = 3600.0;
// Pause between two attempts of a triggered read, in seconds.
constexpr double kTriggerPollSeconds = 0.001;

std::uint16_t GainArg(const Args& args) {
  // The 0xFFFF limit makes the narrowing cast lossless; without --gain the code is 0.
  return static_cast<std::uint16_t>(
      ParseUnsigned(args.Option("gain").value_or("0"), "--gain", 0xFFFF));
}

std::vector<std::uint16_t> GainsArg(const Args& args, std::size_t channels) {
  std::vector<std::uint16_t> gains;
  for (std::uint32_t g : ParseUnsignedList(args.Option("gain").value_or("0"), "--gain", 0xFFFF)) {
    gains.push_back(static_cast<std::uint16_t>(g));
  }
  // A single code is spread over the channels before the count is compared, so one code for four
  // channels becomes four equal ones, while two codes for four channels are refused.
  if (gains.size() == 1) gains.resize(channels, gains[0]);
  if (gains.size() != channels) {
    throw UsageError("--gain: give one gain code, or one per channel (" + std::to_string(channels) +
                     ")");
  }
  return gains;
}

// With --external: how long to wait for the card's trigger.
double TriggerWaitArg(const Args& args, bool external) {
  // The one-second default is returned even without --external; callers use the wait only for
  // triggered reads.
  const auto timeout = args.Option("timeout");
  if (timeout && !external) throw UsageError("--timeout goes with --external");
  return ParseSeconds(timeout.value_or("1s"), "--timeout", 0.001, kMaxTriggerWait);
}

// Repeats an externally triggered read until the trigger has started a
// conversion, the wait is over or Ctrl-C.
std::uint32_t UntilTriggered(Context& context, double wait_s,
                             const std::function<std::uint32_t()>& read) {
  // The deadline is tested after a read, so at least one read is made however short the wait.
  // Success and errors other than ErrDataNotReady end the loop at once; when time runs out or
  // Ctrl-C stops the wait, the caller gets that last ErrDataNotReady as its result.
  const double until = context.session.Seconds() + wait_s;
  for (;;) {
    const std::uint32_t r = read();
    if (QEL_ERROR_CODE(r) != ErrDataNotReady) return r;
    if (context.session.Seconds() >= until || !Wait(kTriggerPollSeconds)) return r;
  }
}

int RunRead(Context& context, const Args& args) {
  // The arguments are parsed before the device is opened, so a mistake in them is reported without
  // touching the card.
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel =
      static_cast<std::uint16_t>(ParseUnsigned(args.Require("channel"), "--channel", 0xFFFF));
  const std::uint16_t gain = GainArg(args);
  const auto exp = args.Option("exp");
  const bool external = args.Flag("external");
  if (exp && external) throw UsageError("--exp reads are started by software: no --external");
  const double trigger_wait = TriggerWaitArg(args, external);
  const std::uint16_t exp_input =
      exp ? static_cast<std::uint16_t>(ParseUnsigned(*exp, "--exp", 0xFFFF)) : 0;
  const SeriesOptions series = SeriesFromArgs(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();

  if (!exp) {
    if (const std::uint32_t r = AIConfig(h, channel, gain); r != 0) return Fail(context, r);
  }
  // Through an expansion board the card's range is divided by its gain.
  double scale = 1.0;
  if (exp) {
    // The library reads a channel without a board directly, whatever the
    // input asked for: that would be a reading of something else.
    QelDeviceSettings s{};
    QelReadSettings(n, &s);
    // --channel accepts values up to 65535, so the bound must be tested before the channel indexes
    // the settings. Board type 0 marks a channel without a board.
    const QelExpansionEntry* board =
        channel < QEL_MAX_AD_CHANNELS && s.expansion[channel].board_type != 0
            ? &s.expansion[channel]
            : nullptr;
    if (board == nullptr) {
      context.err << "trbdaq: device " << n << ": channel " << channel
                  << " has no expansion board to read input " << exp_input << " of (trbdaq show "
                  << n << " lists the boards)\n";
      return kExitDriverError;
    }
    // A board count of 0 is taken as one board. Two boards of 32 channels give 64 inputs, 0-63; if
    // the channel count is 0 the product is 0 and the check below is skipped.
    const std::uint32_t inputs =
        std::uint32_t{board->channel_count} * std::max<std::uint32_t>(board->board_count, 1);
    if (inputs != 0 && exp_input >= inputs) {
      context.err << "trbdaq: device " << n << ": input " << exp_input << ": the expansion "
                  << (board->board_count > 1 ? "boards" : "board") << " on channel " << channel
                  << (board->board_count > 1 ? " have" : " has") << " inputs 0-" << inputs - 1
                  << "\n";
      return kExitDriverError;
    }
    // Only a positive gain is divided by; otherwise the scale stays 1. A board gain of 100 gives
    // 0.01, so a card range of +/-5 V ends at +/-0.05 V on the board's input.
    if (board->gain > 0.0f) scale = 1.0 / board->gain;
  }
  const DeviceFeatures features = device.features();
  // Lives outside the callback so that stderr gets one warning per run, while the over_range
  // column marks each reading concerned.
  bool warned = false;
  return RunSeries(context, series, {"channel", "gain", "volts", "over_range"}, [&](Json& row) {
    float volts = 0;
    const std::uint32_t r =
        exp        ? AIVoltageInExp(h, channel, gain, exp_input, &volts)
        : external ? UntilTriggered(context, trigger_wait,
                                    [&] { return AIVoltageIn(h, channel, gain, 1, &volts); })
                   : AIVoltageIn(h, channel, gain, 0, &volts);
    // After a failed read the voltage is no measurement, so it is not compared with the range.
    const bool over = r == 0 && VoltRangeEnds(features, gain, scale).At(volts);
    if (over && !warned) {
      WarnOverRange(context, "channel " + std::to_string(channel));
      warned = true;
    }
    row["channel"] = channel;
    row["gain"] = gain;
    row["volts"] = volts;
    row["over_range"] = over;
    return r;
  });
}

int RunScan(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string channel_text = args.Require("channel");
  const bool external = args.Flag("external");
  const double trigger_wait = TriggerWaitArg(args, external);
  const SeriesOptions series = SeriesFromArgs(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const std::uint16_t inputs = device.analog_inputs();
  // The channel list can be parsed only now, because the input count comes from the open device.
  // Taking at least 1 also keeps the modulus below from being zero.
  const auto channels = ParseChannels(channel_text, std::max<std::uint16_t>(inputs, 1));
  const std::vector<std::uint16_t> gains = GainsArg(args, channels.size());
  for (std::size_t i = 1; i < channels.size(); ++i) {
    // The library is given just the first channel and a count, so the others have to follow in
    // order. The run may wrap: with 16 inputs, 14-1 is 14, 15, 0, 1, and (15 + 1) % 16 = 0 passes.
    if (channels[i] != (channels[i - 1] + 1) % std::max<std::uint16_t>(inputs, 1)) {
      throw UsageError("scan: the card scans a run of neighbouring channels (e.g. 0-7 or 14-1)");
    }
  }
  const auto count = static_cast<std::uint16_t>(channels.size());
  // This copy is handed to the library's calls; the range test below reads the codes from gains.
  std::vector<std::uint16_t> gain_list = gains;
  const DeviceHandle h = device.handle();
  if (const std::uint32_t r = MAIConfig(h, count, channels[0], gain_list.data()); r != 0) {
    return Fail(context, r);
  }

  std::vector<std::string> columns;
  columns.reserve(channels.size() + 1);
  // Column i must stay the column of channels[i], since the row loop uses one index for both;
  // over_range therefore comes last.
  for (std::uint16_t c : channels) columns.push_back("ch" + std::to_string(c));
  columns.push_back("over_range");
  const DeviceFeatures features = device.features();
  std::vector<bool> warned(count, false);
  return RunSeries(context, series, columns, [&](Json& row) {
    std::vector<float> volts(count);
    const std::uint16_t trigger = external ? 1 : 0;
    // One call reads the whole scan, so a retry while waiting for the trigger repeats all
    // channels, not just some.
    const auto read = [&] {
      return MAIVoltageIn(h, count, channels[0], gain_list.data(), trigger, volts.data());
    };
    const std::uint32_t result = external ? UntilTriggered(context, trigger_wait, read) : read();
    std::string over;
    for (std::size_t i = 0; i < count; ++i) {
      row[columns[i]] = volts[i];
      if (result == 0 && VoltRangeEnds(features, gains[i]).At(volts[i])) {
        // Collects the channels at a range end, separated by blanks, such as "ch2 ch5"; the text
        // stays empty when there are none.
        over += (over.empty() ? "" : " ") + columns[i];
        if (!warned[i]) WarnOverRange(context, "channel " + std::to_string(channels[i]));
        warned[i] = true;
      }
    }
    row["over_range"] = over;
    return result;
  });
}

std::uint16_t ThermocoupleType(const std::string& text) {
  // The position of the letter is the type number passed to TCMuxRead: J is 0, K is 1, N is 7.
  // RunTc turns the number back into a letter with the same string, so both must keep the same
  // order.
  static const std::string kTypes = "JKSTBREN";
  if (text.size() == 1) {
    const auto at =
        kTypes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (at != std::string::npos) return static_cast<std::uint16_t>(at);
  }
  throw UsageError("--type: \"" + text +
                   "\" is not a thermocouple type (J, K, S, T, B, R, E or N)");
}

std::uint16_t Scale(const std::string& text, const char** unit) {
  static constexpr const char* kUnits[] = {"C", "F", "R", "K"};
  for (std::uint16_t i = 0; i < 4; ++i) {
    // The length is tested first, so an empty word never reaches the letter comparison. The index
    // returned is the scale number for TCMuxRead, from 0 for C to 3 for K, and the unit points to
    // a literal that outlives the call.
    if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == kUnits[i][0]) {
      *unit = kUnits[i];
      return i;
    }
  }
  throw UsageError("--scale: \"" + text + "\" is not a scale (C, F, R or K)");
}

// The gain for a thermocouple: the narrowest range that holds its voltage at
// the card's input (read once on the widest range, with room for 10% more),
// as the library chooses one for the cold-junction sensor.
std::uint32_t ChooseThermocoupleGain(const OpenDevice& device, std::uint16_t channel,
                                     std::uint16_t exp_input, std::uint16_t* gain) {
  constexpr std::uint16_t kWidestRange = 8;  // +/-10 V on the cards that read thermocouples
  constexpr double kHeadroom = 1.1;
  float volts = 0;
  const DeviceHandle h = device.handle();
  if (const std::uint32_t r = AIVoltageInExp(h, channel, kWidestRange, exp_input, &volts); r != 0) {
    return r;
  }
  // The board's gain is needed because the voltage read refers to the board's input, while the
  // range has to suit the amplified voltage at the card. Without a board, or with a gain that is
  // not positive, the factor stays 1.
  QelDeviceSettings s{};
  QelReadSettings(device.number(), &s);
  double board_gain = 1.0;
  if (channel < QEL_MAX_AD_CHANNELS && s.expansion[channel].board_type != 0 &&
      s.expansion[channel].gain > 0.0f) {
    board_gain = s.expansion[channel].gain;
  }
  // For example, 0.02 V behind a board gain of 100 is 2 V at the card, and 2.2 V with the
  // headroom, which is what the range is chosen for.
  const double at_card = static_cast<double>(volts) * board_gain * kHeadroom;
  return QelInputRangeFor(h, static_cast<float>(at_card), gain);
}

int RunTc(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel =
      static_cast<std::uint16_t>(ParseUnsigned(args.Require("channel"), "--channel", 0xFFFF));
  const auto exp =
      static_cast<std::uint16_t>(ParseUnsigned(args.Option("exp").value_or("0"), "--exp", 0xFFFF));
  const std::uint16_t type = ThermocoupleType(args.Option("type").value_or("K"));
  const char* unit = "C";
  const std::uint16_t scale = Scale(args.Option("scale").value_or("C"), &unit);
  // Presence decides, not the value, so an explicit --gain 0 is kept and does not start the
  // automatic choice.
  const bool gain_given = args.Option("gain").has_value();
  std::uint16_t gain = gain_given ? GainArg(args) : 0;
  const SeriesOptions series = SeriesFromArgs(args);
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const std::string type_name(1, "JKSTBREN"[type]);
  // Together with gain this outlives the single rows: the choice is made at the first reading and
  // holds for the whole series, so a later change in temperature does not switch the range.
  bool chosen = false;
  return RunSeries(
      context, series, {"channel", "input", "type", "temperature", "unit", "gain", "gain_chosen"},
      [&](Json& row) {
        if (!gain_given && !chosen) {
          // A failure here is the thermocouple read's own: the
          // read below reports it with its cause.
          if (ChooseThermocoupleGain(device, channel, exp, &gain) != 0) gain = 3;
          // Set after a failed choice too, so the extra read on the widest range is tried once and
          // later rows go on with gain 3.
          chosen = true;
        }
        float temperature = 0;
        const std::uint32_t r = TCMuxRead(h, channel, gain, exp, type, scale, &temperature);
        row["channel"] = channel;
        row["input"] = exp;
        row["type"] = type_name;
        row["temperature"] = temperature;
        row["unit"] = unit;
        row["gain"] = gain;
        row["gain_chosen"] = gain_given ? "given" : "narrowest range";
        return r;
      });
}

}  // namespace

// The functions above have internal linkage through the unnamed namespace; these wrappers are the
// names the rest of the tool can link to.
int RunReadCommand(Context& context, const Args& args) { return RunRead(context, args); }
int RunScanCommand(Context& context, const Args& args) { return RunScan(context, args); }
int RunTcCommand(Context& context, const Args& args) { return RunTc(context, args); }

}  // namespace trbdaq
