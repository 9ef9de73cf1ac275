// trbdaq config: store a device's configuration the way the settings dialog
// does (the kernel driver's service entry, then the settings), from flags or
// through the dialog itself.

#include <csignal>
#include <cstring>
#include <sstream>

#include "boards.h"
#include "command.h"
#include "core/expansion_gains.h"
#include "core/settings_store.h"
#include "settings_view.h"
#include "units.h"

namespace trbdaq {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::uint16_t DirectionCode(const std::string& word) {
  if (word == "in" || word == "0") return 0;
  if (word == "out" || word == "1") return 1;
  if (word == "3") return 3;
  if (word == "4") return 4;
  throw UsageError("--ports: \"" + word + "\" is not a direction (in, out, 3 or 4)");
}

// --exp CH:TYPE[:GAIN[:BOARDS[:INPUTS]]], e.g. 2:KSB-540:1:2
void ApplyExpansion(const std::string& text, qel::DeviceSettings* s) {
  const auto parts = Split(text, ':');
  if (parts.size() < 2) throw UsageError("--exp: expected CHANNEL:BOARD[:GAIN[:BOARDS[:INPUTS]]]");
  const auto channel = ParseUnsigned(parts[0], "--exp channel", 15);
  qel::DaughterEntry entry{};
  if (parts[1] != "none") {
    const auto type = ExpansionTypeByName(parts[1]);
    if (!type) throw UsageError("--exp: unknown expansion board \"" + parts[1] + "\"");
    entry.board_type = *type;
    entry.gain = parts.size() > 2 ? static_cast<float>(ParseNumber(parts[2], "--exp gain")) : 1.0f;
    // The gains the board's jumpers offer, as the settings dialog lists them.
    if (!qel::ExpansionGainOffered(entry.board_type, entry.gain)) {
      const qel::ExpansionGainList gains = qel::ExpansionGains(entry.board_type);
      std::string offered;
      for (std::size_t i = 0; i < gains.count; ++i) {
        offered += (i ? ", " : "") + std::string(gains.texts[i]);
      }
      throw UsageError("--exp: the " + parts[1] + " offers the gains " +
                       (offered.empty() ? std::string("1") : offered));
    }
    entry.board_count =
        parts.size() > 3 ? static_cast<std::uint16_t>(ParseUnsigned(parts[3], "--exp boards", 16))
                         : 1;
    entry.channel_count =
        parts.size() > 4 ? static_cast<std::uint16_t>(ParseUnsigned(parts[4], "--exp inputs", 64))
                         : 16;
  }
  s->daughters[channel] = entry;
}

// --ao CH:HIGH:LOW[:ext] and --ma CH:HIGH:LOW
void ApplyOutputRange(const std::string& text, bool current, qel::DeviceSettings* s) {
  const auto parts = Split(text, ':');
  if (parts.size() < 3)
    throw UsageError(current ? "--ma: expected CHANNEL:HIGH:LOW"
                             : "--ao: expected CHANNEL:HIGH:LOW[:ext]");
  const auto channel = ParseUnsigned(parts[0], "output channel", 1);
  qel::AoChannelSettings& ao = s->ao[channel];
  const auto high = static_cast<float>(ParseNumber(parts[1], "range high"));
  const auto low = static_cast<float>(ParseNumber(parts[2], "range low"));
  // A channel is either a voltage output or a current loop.
  if (current) {
    ao = {0, 0, 0.0f, 0.0f, high, low};
  } else {
    ao = {0, 0, high, low, 0.0f, 0.0f};
    ao.reference = parts.size() > 3 && parts[3] == "ext" ? 1 : 0;
  }
}

int RunConfig(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);

  // Start from what is stored, so a flag changes only its own setting.
  qel::CurrentDeviceNumber = n;
  qel::DeviceSettings s{};
  const bool stored = qel::ReadDeviceSettings(&s) == 0 && s.board_id != 0;
  const auto board_flag = args.Option("board");
  if (board_flag) {
    const auto board = BoardByName(*board_flag);
    if (!board)
      throw UsageError("--board: unknown card \"" + *board_flag + "\" (" + BoardNames() + ")");
    if (!stored || s.board_id != board->id) {
      s = qel::DeviceSettings{};
      s.board_id = board->id;
      s.base_address = 0x300;
      s.interrupt = board->id == qel::kTrb610 ? 0 : 5;
      s.io_port_count = 16;
      if (qel::IsAnalogInputBoard(board->id)) {
        s.dma = 3;
        s.TimerClock = 10;
      }
      if (board->id == qel::kTrb610 || board->id == qel::kTrb623) {
        for (auto& ao : s.ao) ao = {0, 0, 10.0f, -10.0f, 0.0f, 0.0f};
      }
    }
  } else if (!stored) {
    throw UsageError("device " + std::to_string(n) + " is not configured yet: give --board");
  }

  if (args.Flag("dialog")) {
    context.session.Start();
    // The dialog runs its own event loop and never looks at the interrupted
    // flag: while it is open, Ctrl-C ends trbdaq as it ends any program.
    struct sigaction quit {};
    struct sigaction previous {};
    quit.sa_handler = SIG_DFL;
    sigaction(SIGINT, &quit, &previous);
    const std::int32_t result = DeviceConfig(n, static_cast<std::int32_t>(s.board_id), nullptr);
    sigaction(SIGINT, &previous, nullptr);
    if (result == -1) {
      context.err << "trbdaq: the settings dialog could not be shown (no display?)\n";
      return kExitDriverError;
    }
    if (result != 0) return Fail(context, static_cast<std::uint32_t>(result));
  } else {
    if (auto v = args.Option("base")) s.base_address = ParseUnsigned(*v, "--base", 0xFFFF);
    if (auto v = args.Option("irq")) s.interrupt = ParseUnsigned(*v, "--irq", 15);
    if (auto v = args.Option("irq2")) s.interrupt1 = ParseUnsigned(*v, "--irq2", 15);
    if (auto v = args.Option("dma")) s.dma = ParseUnsigned(*v, "--dma", 7);
    if (auto v = args.Option("clock")) {
      s.TimerClock = ParseUnsigned(*v, "--clock", 10);
      if (s.TimerClock != 1 && s.TimerClock != 10) throw UsageError("--clock: 1 or 10 (MHz)");
    }
    if (auto v = args.Option("io-ports")) s.io_port_count = ParseUnsigned(*v, "--io-ports", 256);
    if (auto v = args.Option("cjc")) s.CJCChannel = ParseUnsigned(*v, "--cjc", 15);
    if (args.Flag("diff")) s.ChanConfig = 1;
    if (args.Flag("single")) s.ChanConfig = 0;
    if (args.Flag("sync")) s.SyncAO = 1;
    if (args.Flag("no-sync")) s.SyncAO = 0;
    if (args.Flag("allow-conflicts")) s.allow_conflicts = 1;
    for (const auto& e : args.Options("exp")) ApplyExpansion(e, &s);
    for (const auto& a : args.Options("ao")) ApplyOutputRange(a, false, &s);
    for (const auto& a : args.Options("ma")) ApplyOutputRange(a, true, &s);
    if (auto v = args.Option("ports")) {
      const auto words = Split(*v, ',');
      if (words.size() > 6) throw UsageError("--ports: at most 6 ports");
      for (std::size_t p = 0; p < words.size(); ++p) s.DigPortCfg[p] = DirectionCode(words[p]);
    }

    qel::CurrentDeviceNumber = n;
    if (qel::RegisterKernelService() != 0) {
      context.err << "trbdaq: the kernel driver's service entry could not be written to "
                  << context.session.hive_path() << "\n";
      return kExitDriverError;
    }
    if (qel::WriteDeviceSettings(&s) != 0) {
      context.err << "trbdaq: the settings could not be written to " << context.session.hive_path()
                  << "\n";
      return kExitDriverError;
    }
  }

  // A machine already running gets a card for the new configuration.
  context.session.Restart();
  qel::CurrentDeviceNumber = n;
  qel::DeviceSettings written{};
  qel::ReadDeviceSettings(&written);
  context.out.Object(SettingsView(n, written));
  return kExitOk;
}

}  // namespace

int RunConfigCommand(Context& context, const Args& args) { return RunConfig(context, args); }

}  // namespace trbdaq
