// trbdaq ao: analog output in volts, milliamperes or raw codes, and the
// output range.

#include "command.h"
#include "units.h"

namespace trbdaq {
namespace {

int RunAo(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const auto channel = static_cast<std::uint16_t>(
      ParseUnsigned(args.Option("channel").value_or("0"), "channel", 0xFFFF));
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };

  Json result;
  result["device"] = n;
  result["channel"] = channel;
  if (auto range = args.Option("range")) {
    // HIGH:LOW[:ext]
    const auto colon = range->find(':');
    if (colon == std::string::npos) throw UsageError("--range: expected HIGH:LOW[:ext]");
    const std::string rest = range->substr(colon + 1);
    const auto colon2 = rest.find(':');
    const float high = static_cast<float>(ParseNumber(range->substr(0, colon), "range high"));
    const float low = static_cast<float>(ParseNumber(rest.substr(0, colon2), "range low"));
    const std::uint16_t reference = colon2 != std::string::npos && rest.substr(colon2 + 1) == "ext";
    if (const std::uint32_t r = AOConfig(h, channel, reference, high, low); r != 0) return fail(r);
    result["range"] = std::to_string(low) + ".." + std::to_string(high) + " V";
  }
  if (auto enable = args.Option("sync")) {
    const auto flag = static_cast<std::uint16_t>(ParseUnsigned(*enable, "--sync", 1));
    if (const std::uint32_t r = EnableSyncAO(h, flag); r != 0) return fail(r);
    result["sync"] = flag != 0;
  }
  if (auto volts = args.Option("volts")) {
    const float v = static_cast<float>(ParseNumber(*volts, "--volts"));
    std::uint16_t code = 0;
    if (const std::uint32_t r = AOScale(h, channel, v, &code); r != 0) return fail(r);
    if (const std::uint32_t r = AOVoltageOut(h, channel, v); r != 0) return fail(r);
    result["volts"] = v;
    result["code"] = code;
  }
  if (auto ma = args.Option("ma")) {
    const float m = static_cast<float>(ParseNumber(*ma, "--ma"));
    if (const std::uint32_t r = AOCurrentOut(h, channel, m); r != 0) return fail(r);
    result["milliamps"] = m;
  }
  if (auto code = args.Option("code")) {
    const auto c = static_cast<std::uint16_t>(ParseUnsigned(*code, "--code", 0xFFFF));
    if (const std::uint32_t r = AOBinaryOut(h, channel, c); r != 0) return fail(r);
    result["code"] = c;
  }
  if (args.Flag("update")) {
    if (const std::uint32_t r = WriteSyncAO(h); r != 0) return fail(r);
    result["updated"] = true;
  }
  if (result.size() == 2)
    throw UsageError("ao: give --volts, --ma, --code, --range, --sync or --update");
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunAoCommand(Context& context, const Args& args) { return RunAo(context, args); }

}  // namespace trbdaq
