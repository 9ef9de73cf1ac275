// trbdaq dio: digital ports and bits, port directions.

#include <cstdio>

#include "command.h"
#include "qeltrbs_records.h"
#include "units.h"

namespace trbdaq {
namespace {

std::uint32_t Call(std::uint32_t code, DeviceHandle h, const void* record) {
  return DriverProc(0, 0, code, h, reinterpret_cast<std::uintptr_t>(record));
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", value);
  return text;
}

std::uint16_t Direction(const std::string& word) {
  if (word == "in" || word == "0") return 0;
  if (word == "out" || word == "1") return 1;
  if (word == "3" || word == "4") return static_cast<std::uint16_t>(word[0] - '0');
  throw UsageError("dio mode: direction in, out, 3 or 4");
}

int RunDio(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string& action = args.Positional(1, "read, write, bit, out, mode or config");
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();

  Json result;
  result["device"] = n;
  if (action == "config") {
    std::uint16_t codes[6] = {};
    if (const std::uint32_t r = DioGetConfig(h, codes, 6); r != 0) return Fail(context, r);
    Json ports = Json::array();
    for (std::uint16_t c : codes) ports.push_back(c);
    result["directions"] = ports;
    context.out.Object(result);
    return kExitOk;
  }
  const auto port =
      static_cast<std::uint16_t>(ParseUnsigned(args.Positional(2, "port"), "port", 0xFFFF));
  result["port"] = port;
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };
  std::uint16_t value = 0;
  if (action == "read" || action == "out") {
    DioReadPortRecord record{port, &value};
    if (const std::uint32_t r = Call(action == "read" ? 20 : 24, h, &record); r != 0)
      return fail(r);
    result["value"] = Hex(value);
    result["bits"] = [&] {
      std::string bits;
      for (int b = 7; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
      return bits;
    }();
  } else if (action == "write") {
    const auto v =
        static_cast<std::uint16_t>(ParseUnsigned(args.Positional(3, "value"), "value", 0xFF));
    const auto mask = static_cast<std::uint16_t>(
        ParseUnsigned(args.Option("mask").value_or("0xFF"), "--mask", 0xFF));
    DioWritePortRecord record{port, mask, v};
    if (const std::uint32_t r = Call(21, h, &record); r != 0) return fail(r);
    result["written"] = Hex(v);
    result["mask"] = Hex(mask);
  } else if (action == "bit") {
    const auto bit =
        static_cast<std::uint16_t>(ParseUnsigned(args.Positional(3, "bit"), "bit", 0xFFFF));
    result["bit"] = bit;
    if (args.positional().size() > 4) {
      const auto v =
          static_cast<std::uint16_t>(ParseUnsigned(args.Positional(4, "value"), "value", 1));
      DioWriteBitRecord record{port, bit, v};
      if (const std::uint32_t r = Call(23, h, &record); r != 0) return fail(r);
      result["written"] = v;
    } else {
      DioReadBitRecord record{port, bit, &value};
      if (const std::uint32_t r = Call(args.Flag("output") ? 25 : 22, h, &record); r != 0) {
        return fail(r);
      }
      result["value"] = value;
    }
  } else if (action == "mode") {
    const std::uint16_t direction = Direction(args.Positional(3, "direction"));
    if (const std::uint32_t r = DioSetPortMode(h, port, direction); r != 0) return fail(r);
    result["direction"] = direction;
  } else {
    throw UsageError("dio: expected read, write, bit, out, mode or config");
  }
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunDioCommand(Context& context, const Args& args) { return RunDio(context, args); }

}  // namespace trbdaq
