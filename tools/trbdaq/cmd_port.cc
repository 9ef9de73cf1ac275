// trbdaq port: raw register access by offset from the card's base (or by
// absolute port address with --absolute).

#include <cstdio>

#include "command.h"
#include "units.h"

namespace trbdaq {
namespace {

// The digits are a minimum width: Hex(0x300, 4) gives "0x0300", and a longer value is not cut. A
// 32-bit value needs at most 11 bytes with prefix and terminator.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*X", digits, value);
  return text;
}

int RunPort(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string& action = args.Positional(1, "read or write");
  if (action != "read" && action != "write") {
    throw UsageError("port: \"" + action + "\" is not read or write");
  }
  // Words 0 to 2 are the device, the action and the offset, so a fourth word would be a value,
  // which only write takes.
  if (action == "read" && args.positional().size() > 3) {
    throw UsageError("port read: unexpected argument \"" + args.positional()[3] + "\"");
  }
  const auto where = ParseUnsigned(args.Positional(2, "register offset"), "offset", 0xFFFF);
  const bool word = args.Flag("word");
  const bool absolute = args.Flag("absolute");

  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  QelDeviceSettings s{};
  QelReadSettings(n, &s);
  // An offset stays within the ports the device reserves: beyond them lie
  // another card's registers (or the offset would wrap the port address).
  const std::uint32_t width = word ? 2 : 1;
  // The whole access has to fit. With 16 ports a byte may go to offset 15, but a word there would
  // need 15 + 2 = 17 ports and is refused; its last offset is 14. A port count of 0 skips the
  // check.
  if (!absolute && s.io_port_count != 0 && where + width > s.io_port_count) {
    throw UsageError("offset " + std::to_string(where) + ": device " + std::to_string(n) +
                     " has the ports " + Hex(s.base_address, 3) + "-" +
                     Hex(s.base_address + s.io_port_count - 1, 3) + " (offsets 0-" +
                     std::to_string(s.io_port_count - width) + (word ? " for a word" : "") +
                     "); --absolute takes any port address");
  }
  // The exported entry points take absolute port addresses.
  const auto port = static_cast<std::uint16_t>(absolute ? where : s.base_address + where);

  Json result;
  result["device"] = n;
  result["port"] = Hex(port, 4);
  // Worked back from the port so that --absolute reports an offset too. The 16-bit cast wraps
  // below the base: port 0x2F0 with base 0x300 shows 65520.
  result["offset"] = static_cast<unsigned>(static_cast<std::uint16_t>(port - s.base_address));
  if (action == "read") {
    std::uint16_t value = 0;
    const std::uint32_t r = word ? ReadPortWord(device.handle(), port, &value)
                                 : ReadPortByte(device.handle(), port, &value);
    if (r != 0) return Fail(context, r);
    result["value"] = Hex(value, word ? 4 : 2);
    result["decimal"] = value;
  } else if (action == "write") {
    // The limit follows the access width, 0xFF for a byte and 0xFFFF for a word. The value is
    // parsed before the write call, so a refused one leaves the register alone.
    const auto value = ParseUnsigned(args.Positional(3, "value"), "value", word ? 0xFFFF : 0xFF);
    const std::uint32_t r =
        word ? WritePortWord(device.handle(), port, static_cast<std::uint16_t>(value))
             : WritePortByte(device.handle(), port, static_cast<std::uint16_t>(value));
    if (r != 0) return Fail(context, r);
    result["written"] = Hex(value, word ? 4 : 2);
  }
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

// The worker is in the unnamed namespace; this wrapper gives the command table a name it can link
// to.
int RunPortCommand(Context& context, const Args& args) { return RunPort(context, args); }

}  // namespace trbdaq
