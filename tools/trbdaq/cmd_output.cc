// trbdaq ao: analog output in volts, milliamperes or raw codes, and the
// output range.

#include "command.h"
#include "units.h"

namespace trbdaq {
namespace {

// --range HIGH:LOW[:ext]: volts, or 20:4 (mA) for the current loop.
void SetRange(Context& context, DeviceHandle h, std::uint16_t channel, const std::string& text,
              Json* result, int* code) {
  // The first colon splits off the high end and the second, if there is one, the option.
  // "10:-10:ext" gives "10", "-10" and "ext". For "5:0" colon2 is npos, so substr takes the whole
  // rest as the low end and the option stays empty.
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw UsageError("--range: expected HIGH:LOW[:ext]");
  const std::string rest = text.substr(colon + 1);
  const auto colon2 = rest.find(':');
  const std::string low_text = rest.substr(0, colon2);
  const std::string option = colon2 == std::string::npos ? "" : rest.substr(colon2 + 1);
  if (!option.empty() && option != "ext") {
    throw UsageError("--range: \"" + option + "\" is not ext (the external reference)");
  }
  // The letters mA anywhere in the text switch both ends to milliamperes, so "20:4mA" is a current
  // range while a bare "20:4" is parsed as volts.
  const bool current = text.find("mA") != std::string::npos;
  const auto parse = [&](const std::string& t, const char* what) {
    return current ? ParseMilliamps(t, what) : ParseVolts(t, what);
  };
  const auto high = static_cast<float>(parse(text.substr(0, colon), "--range high"));
  const auto low = static_cast<float>(parse(low_text, "--range low"));
  const std::uint16_t reference = option == "ext" ? 1 : 0;
  // Bad text has thrown UsageError by now, while a refusal by the library comes back through
  // *code, which is written only on failure.
  if (const std::uint32_t r = AOConfig(h, channel, reference, high, low); r != 0) {
    *code = Fail(context, r);
    return;
  }
  (*result)["range"] = NumberText(low) + ".." + NumberText(high) + (current ? " mA" : " V");
}

int RunAo(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel = static_cast<std::uint16_t>(
      ParseUnsigned(args.Option("channel").value_or("0"), "--channel", 0xFFFF));
  const auto volts = args.Option("volts");
  const auto ma = args.Option("ma");
  const auto code = args.Option("code");
  // Counts the outputs given: --volts with --code makes 2 and is refused. None at all passes here,
  // because --range, --sync or --update may stand alone.
  if ((volts ? 1 : 0) + (ma ? 1 : 0) + (code ? 1 : 0) > 1) {
    throw UsageError("ao: give one of --volts, --ma and --code");
  }
  const auto range = args.Option("range");
  const auto sync = args.Option("sync");
  const bool update = args.Flag("update");
  if (!volts && !ma && !code && !range && !sync && !update) {
    throw UsageError("ao: give --volts, --ma, --code, --range, --sync or --update");
  }
  // Checked before anything reaches the card.
  const float v = volts ? static_cast<float>(ParseVolts(*volts, "--volts")) : 0.0f;
  const float m = ma ? static_cast<float>(ParseMilliamps(*ma, "--ma")) : 0.0f;
  const auto c = code ? static_cast<std::uint16_t>(ParseUnsigned(*code, "--code", 0xFFFF)) : 0;
  const auto flag = sync ? static_cast<std::uint16_t>(ParseUnsigned(*sync, "--sync", 1)) : 0;

  // The steps below run in a fixed order: range, sync mode, output, update. A voltage is thus
  // scaled and sent under the range set in the same command, and --update comes after the value it
  // is to load.
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };

  Json result;
  result["device"] = n;
  result["channel"] = channel;
  if (range) {
    int failed = kExitOk;
    SetRange(context, h, channel, *range, &result, &failed);
    if (failed != kExitOk) return failed;
  }
  if (sync) {
    if (const std::uint32_t r = EnableSyncAO(h, flag); r != 0) return fail(r);
    result["sync"] = flag != 0;
  }
  if (volts) {
    std::uint16_t value = 0;
    // Fetches the code for the report before the output is touched, so a voltage that fails to
    // scale returns here without being sent.
    if (const std::uint32_t r = AOScale(h, channel, v, &value); r != 0) return fail(r);
    if (const std::uint32_t r = AOVoltageOut(h, channel, v); r != 0) return fail(r);
    result["volts"] = v;
    result["code"] = value;
  }
  if (ma) {
    if (const std::uint32_t r = AOCurrentOut(h, channel, m); r != 0) return fail(r);
    result["milliamps"] = m;
  }
  if (code) {
    if (const std::uint32_t r = AOBinaryOut(h, channel, c); r != 0) return fail(r);
    result["code"] = c;
  }
  if (update) {
    if (const std::uint32_t r = WriteSyncAO(h); r != 0) return fail(r);
    result["updated"] = true;
  }
  // Reached only when every requested step succeeded. After a failure no object is printed, and
  // the steps already done are not undone.
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunAoCommand(Context& context, const Args& args) { return RunAo(context, args); }

}  // namespace trbdaq
