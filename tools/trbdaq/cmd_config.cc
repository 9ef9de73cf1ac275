// trbdaq config: store a device's configuration the way the settings dialog
// does, from flags or through the dialog itself; or remove it. The library
// checks a configuration against the card and the kernel driver before it
// stores it.

#include <cmath>
#include <cstring>
#include <sstream>

#include "boards.h"
#include "command.h"
#include "interrupts.h"
#include "settings_view.h"
#include "units.h"

namespace trbdaq {
namespace {

// The pacer clock in MHz: a bare number (1, 10) or a frequency (10MHz).
std::uint32_t ClockMegahertz(const std::string& text) {
  // Text made only of digits is already in MHz and skips the unit parser, so 10 means 10 MHz and
  // not 10 Hz. Empty text has no other character either, so it also goes to ParseUnsigned.
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    return ParseUnsigned(text, "--clock", 100);
  }
  const double megahertz = ParseHertz(text, "--clock", 1e6, 100e6) / 1e6;
  // The cast below drops any fraction, so 2.5MHz would be stored as 2 without this test. Whole
  // values such as 10MHz compare equal because 10e6 / 1e6 is exact in a double.
  if (megahertz != std::round(megahertz)) {
    throw UsageError("--clock: " + text + " is not a whole number of MHz");
  }
  return static_cast<std::uint32_t>(megahertz);
}

// Empty fields between separators are kept, so positions stay meaningful: "2::3" gives three
// parts. A trailing separator adds no part ("2:3:" gives two), and empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The result is stored unchanged as the port's direction code. The match is exact, so a space
// after a comma in --ports makes the word unknown.
std::uint16_t DirectionCode(const std::string& word) {
  if (word == "in" || word == "0") return 0;
  if (word == "out" || word == "1") return 1;
  if (word == "3") return 3;
  if (word == "4") return 4;
  throw UsageError("--ports: \"" + word + "\" is not a direction (in, out, 3 or 4)");
}

// --exp CH:TYPE[:GAIN[:BOARDS[:INPUTS]]], e.g. 2:KSB-540:1:2
void ApplyExpansion(const std::string& text, QelDeviceSettings* s) {
  const auto parts = Split(text, ':');
  if (parts.size() < 2) throw UsageError("--exp: expected CHANNEL:BOARD[:GAIN[:BOARDS[:INPUTS]]]");
  const auto channel = ParseUnsigned(parts[0], "--exp channel", QEL_MAX_AD_CHANNELS - 1);
  // The entry starts at zero and replaces the channel's stored one as a whole. "none" therefore
  // clears the channel, and a field left out gets its default here, not its earlier value:
  // 2:KSB-540:1:2 gives gain 1, two boards and the default 16 inputs.
  QelExpansionEntry entry{};
  if (parts[1] != "none") {
    const auto board = ExpansionByName(parts[1]);
    if (!board) {
      throw UsageError("--exp: unknown expansion board \"" + parts[1] + "\" (" + ExpansionNames() +
                       ")");
    }
    entry.board_type = board->board_type;
    entry.gain = parts.size() > 2
                     ? static_cast<float>(ParseNumber(parts[2], "--exp gain", 0.0, 100000.0))
                     : 1.0f;
    entry.board_count =
        parts.size() > 3 ? static_cast<std::uint16_t>(ParseUnsigned(parts[3], "--exp boards", 16))
                         : 1;
    entry.channel_count =
        parts.size() > 4 ? static_cast<std::uint16_t>(ParseUnsigned(parts[4], "--exp inputs", 64))
                         : 16;
  }
  // With several --exp for one channel the last one stays, since each overwrites the entry.
  s->expansion[channel] = entry;
}

// --ao CH:HIGH:LOW[:ext] and --ma CH:HIGH:LOW
void ApplyOutputRange(const std::string& text, bool current, QelDeviceSettings* s) {
  const auto parts = Split(text, ':');
  if (parts.size() < 3) {
    throw UsageError(current ? "--ma: expected CHANNEL:HIGH:LOW"
                             : "--ao: expected CHANNEL:HIGH:LOW[:ext]");
  }
  const auto channel = ParseUnsigned(parts[0], "output channel", QEL_MAX_OUTPUTS - 1);
  // This refers into the settings, but it is assigned only after every part has been parsed and
  // checked, so a bad argument throws with the channel unchanged.
  QelOutputRange& ao = s->outputs[channel];
  const char* option = current ? "--ma" : "--ao";
  // One path serves both options: only the unit parser differs, milliamps for --ma and volts for
  // --ao.
  const auto parse = [&](const std::string& text, const std::string& what) {
    return static_cast<float>(current ? ParseMilliamps(text, what) : ParseVolts(text, what));
  };
  const float high = parse(parts[1], std::string(option) + " high");
  const float low = parse(parts[2], std::string(option) + " low");
  // Three parts are allowed for --ma and four for --ao, the fourth being exactly "ext". So
  // 0:10:0:ext passes as --ao and is refused as --ma.
  if (parts.size() > 3 + (current ? 0 : 1) || (!current && parts.size() > 3 && parts[3] != "ext")) {
    throw UsageError(std::string(option) + ": expected CHANNEL:HIGH:LOW" +
                     (current ? "" : "[:ext]"));
  }
  // A channel is either a voltage output or a current loop.
  if (current) {
    // The third and fourth values are the voltage range, the last two the current range. Writing
    // the whole struct zeroes the range of the other kind, so a channel never keeps both.
    ao = {0, 0, 0.0f, 0.0f, high, low};
  } else {
    ao = {0, 0, high, low, 0.0f, 0.0f};
    ao.reference = parts.size() > 3 && parts[3] == "ext" ? 1 : 0;
  }
}

// Removal returns early. The other two ways, dialog and flags, both end by restarting the session
// and printing what is then stored.
int RunConfig(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);

  // --dialog and --remove take no settings of their own.
  static const char* const kSettingFlags[] = {"board",    "base", "irq",   "irq2", "dma", "clock",
                                              "io-ports", "cjc",  "ports", "exp",  "ao",  "ma"};
  static const char* const kSettingSwitches[] = {"diff", "single", "sync", "no-sync",
                                                 "allow-conflicts"};
  const bool remove = args.Flag("remove");
  const bool dialog = args.Flag("dialog");
  if (remove && dialog) throw UsageError("config: --remove or --dialog, not both");
  if (remove || dialog) {
    for (const char* name : kSettingFlags) {
      // --board is let through for --dialog because it chooses the card that the dialog opens for.
      if (!args.Options(name).empty() && !(dialog && std::string(name) == "board")) {
        throw UsageError(std::string("config: --") + name + " is not used with " +
                         (remove ? "--remove" : "--dialog"));
      }
    }
    for (const char* name : kSettingSwitches) {
      if (args.Flag(name)) {
        throw UsageError(std::string("config: --") + name + " is not used with " +
                         (remove ? "--remove" : "--dialog"));
      }
    }
  }

  if (remove) {
    if (const std::uint32_t r = QelRemoveSettings(n); r != 0) return Fail(context, r);
    context.session.Restart();
    context.out.Object({{"device", n}, {"removed", true}});
    return kExitOk;
  }

  // Start from what is stored, so a flag changes only its own setting.
  QelDeviceSettings s{};
  // Any failed read counts as not stored, which makes --board compulsory below. Naming the card
  // that is already stored keeps its settings; naming another replaces them all with that card's
  // defaults before the flags are applied.
  const bool stored = QelReadSettings(n, &s) == 0;
  const auto board_flag = args.Option("board");
  if (board_flag) {
    const auto board = BoardByName(*board_flag);
    if (!board) {
      throw UsageError("--board: unknown card \"" + *board_flag + "\" (" + BoardNames() + ")");
    }
    // Another card starts from what its settings dialog starts from.
    if (!stored || s.board_id != board->board_id) QelDefaultSettings(board->board_id, &s);
  } else if (!stored) {
    throw UsageError("device " + std::to_string(n) + " is not configured yet: give --board");
  }

  if (dialog) {
    context.session.Start();
    // The dialog runs its own event loop and never looks at the interrupted
    // flag: while it is open, SIGINT and SIGTERM end trbdaq as they end any
    // program (nothing is stored unless OK was pressed).
    std::int32_t result;
    {
      // The inner block limits the guard to the dialog call, so handling the result and the
      // restart run after it has been destroyed.
      const InterruptsEndAtOnce end_at_once;
      // Only the card id is taken from the settings gathered above; the other fields are not
      // passed to the dialog.
      result = DeviceConfig(n, static_cast<std::int32_t>(s.board_id), nullptr);
    }
    // This comes before the general test because -1 is not a driver code: cast to unsigned, it
    // would reach Fail as 0xFFFFFFFF.
    if (result == -1) {
      context.err << "trbdaq: the settings dialog could not be shown (no display?)\n";
      return kExitDriverError;
    }
    if (result != 0) return Fail(context, static_cast<std::uint32_t>(result));
  } else {
    // From here to the write, flags change only the local copy. A value that fails to parse throws
    // before QelWriteSettings, so the stored configuration stays as it was.
    if (auto v = args.Option("base")) s.base_address = ParseUnsigned(*v, "--base", 0xFFFF);
    if (auto v = args.Option("irq")) s.interrupt = ParseUnsigned(*v, "--irq", 15);
    if (auto v = args.Option("irq2")) s.interrupt1 = ParseUnsigned(*v, "--irq2", 15);
    if (auto v = args.Option("dma")) s.dma = ParseUnsigned(*v, "--dma", 7);
    if (auto v = args.Option("clock")) s.timer_clock = ClockMegahertz(*v);
    if (auto v = args.Option("io-ports")) s.io_port_count = ParseUnsigned(*v, "--io-ports", 256);
    if (auto v = args.Option("cjc")) {
      s.cjc_channel =
          *v == "none" ? QEL_NO_CJC_CHANNEL : ParseUnsigned(*v, "--cjc", QEL_MAX_AD_CHANNELS - 1);
    }
    // The later line wins when both switches of a pair are given: --single over --diff, and
    // --no-sync over --sync.
    if (args.Flag("diff")) s.chan_config = 1;
    if (args.Flag("single")) s.chan_config = 0;
    if (args.Flag("sync")) s.sync_ao = 1;
    if (args.Flag("no-sync")) s.sync_ao = 0;
    if (args.Flag("allow-conflicts")) s.allow_conflicts = 1;
    for (const auto& e : args.Options("exp")) ApplyExpansion(e, &s);
    for (const auto& a : args.Options("ao")) ApplyOutputRange(a, false, &s);
    // All --ma come after all --ao, whatever their order on the command line, so a channel named
    // by both ends as a current loop.
    for (const auto& a : args.Options("ma")) ApplyOutputRange(a, true, &s);
    if (auto v = args.Option("ports")) {
      const auto words = Split(*v, ',');
      // The count is checked before the loop because the position of a word is its index into
      // port_directions. A shorter list leaves the remaining ports alone: "in,out" sets ports 0
      // and 1 only.
      if (words.size() > QEL_MAX_DIGITAL_PORTS) throw UsageError("--ports: at most 6 ports");
      for (std::size_t p = 0; p < words.size(); ++p) {
        s.port_directions[p] = DirectionCode(words[p]);
      }
    }
    if (const std::uint32_t r = QelWriteSettings(n, &s); r != 0) {
      // The hive path is added only for a failed registry write, where it tells the user which
      // file to look at; other errors get an empty hint.
      return Fail(context, r,
                  QEL_ERROR_CODE(r) == ErrRegistryWrite
                      ? "the hive is " + context.session.hive_path()
                      : std::string());
    }
  }

  // A machine already running gets a card for the new configuration.
  context.session.Restart();
  // The settings are read back instead of printing the local copy, so the output shows what the
  // library stored, and the dialog path, which never fills that copy, can share it.
  QelDeviceSettings written{};
  QelReadSettings(n, &written);
  context.out.Object(SettingsView(n, written));
  return kExitOk;
}

}  // namespace

int RunConfigCommand(Context& context, const Args& args) { return RunConfig(context, args); }

}  // namespace trbdaq
