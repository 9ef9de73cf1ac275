// trbdaq dio: digital ports and bits, port directions. Port and bit
// transfers are reached through DriverProc (their function codes have no
// entry points of their own).

#include <cstdio>

#include "command.h"
#include "qeltrbs_records.h"
#include "units.h"

namespace trbdaq {
namespace {

// The record's address travels as an integer in the last argument. The record, and whatever its
// pointers refer to, must stay alive until the call returns. Zero means success, as the callers
// test it.
std::uint32_t Call(std::uint32_t code, DeviceHandle h, const void* record) {
  return DriverProc(0, 0, code, h, reinterpret_cast<std::uintptr_t>(record));
}

// At least two digits are written, so 5 becomes 0x05. A full 16-bit value still fits: 0xFFFF takes
// six characters and the terminator, within the eight bytes.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", value);
  return text;
}

// Bit 7 comes first, so 0x05 gives 00000101. Bits above the eighth are left out here, though Hex
// would show them.
std::string Bits(unsigned value) {
  std::string bits;
  for (int b = 7; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
  return bits;
}

// For "3" and "4" the code is the digit itself: '3' - '0' is 3.
std::uint16_t Direction(const std::string& word) {
  if (word == "in" || word == "0") return 0;
  if (word == "out" || word == "1") return 1;
  if (word == "3" || word == "4") return static_cast<std::uint16_t>(word[0] - '0');
  throw UsageError("dio mode: \"" + word + "\" is not a direction (in, out, 3 or 4)");
}

// The words each action takes after the device number.
void CheckWords(const Args& args, const std::string& action) {
  // The count includes the device number and the action, so "dio 0 read 1" has three words. Those
  // are the starting limits, which read and out keep.
  const std::size_t given = args.positional().size();
  std::size_t low = 3;
  std::size_t high = 3;
  const char* form = "PORT";
  if (action == "config") {
    low = high = 2;
    form = "";
  } else if (action == "write") {
    low = high = 4;
    form = "PORT VALUE";
  } else if (action == "bit") {
    // The one action with a range: four words read the bit, a fifth writes it.
    low = 4;
    high = 5;
    form = "PORT BIT [0|1]";
  } else if (action == "mode") {
    low = high = 4;
    form = "PORT in|out|3|4";
  }
  // This runs before any word is parsed, so the user sees the form of the whole command, not a
  // complaint about one missing word.
  if (given < low || given > high) {
    throw UsageError("dio " + action + ": expected dio N " + action +
                     (*form != '\0' ? std::string(" ") + form : std::string()) +
                     " (trbdaq help dio)");
  }
  // The test has to be made on the option itself, because RunDio gives the mask a default and
  // could not tell later whether it was typed.
  if (args.Option("mask") && action != "write") throw UsageError("--mask is for dio write");
  if (args.Flag("output") && action != "bit") throw UsageError("--output is for dio bit");
}

// Numbers and direction words are parsed before the device is opened, so a malformed one throws
// without a driver call. The result is printed only once the driver calls have succeeded; a
// failure returns through Fail first.
int RunDio(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string& action = args.Positional(1, "read, out, write, bit, mode or config");
  // Unknown actions must be refused before CheckWords, which would treat them like read and out
  // and ask for a port.
  if (action != "read" && action != "out" && action != "write" && action != "bit" &&
      action != "mode" && action != "config") {
    throw UsageError("dio: \"" + action + "\" is not read, out, write, bit, mode or config");
  }
  CheckWords(args, action);
  // config covers all ports and has no third word, so asking for one would throw; the zero is a
  // placeholder that is never used.
  const auto port =
      action == "config"
          ? std::uint16_t{0}
          : static_cast<std::uint16_t>(ParseUnsigned(args.Positional(2, "port"), "port", 0xFFFF));
  const auto value =
      action == "write"
          ? static_cast<std::uint16_t>(ParseUnsigned(args.Positional(3, "value"), "value", 0xFF))
          : std::uint16_t{0};
  // The default goes through the same parser as a typed mask. 0xFF selects all eight bits, so a
  // plain write changes the whole port.
  const auto mask = static_cast<std::uint16_t>(
      ParseUnsigned(args.Option("mask").value_or("0xFF"), "--mask", 0xFF));
  const auto bit =
      action == "bit"
          ? static_cast<std::uint16_t>(ParseUnsigned(args.Positional(3, "bit"), "bit", 0xFFFF))
          : std::uint16_t{0};
  // The fifth word alone decides the direction of the transfer: "dio 0 bit 1 3" reads bit 3 of
  // port 1, "dio 0 bit 1 3 1" sets it.
  const bool bit_write = action == "bit" && args.positional().size() > 4;
  const auto bit_value =
      bit_write ? static_cast<std::uint16_t>(ParseUnsigned(args.Positional(4, "value"), "value", 1))
                : std::uint16_t{0};
  const std::uint16_t direction = action == "mode" ? Direction(args.Positional(3, "direction")) : 0;

  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };

  Json result;
  result["device"] = n;
  if (action == "config") {
    // The length passed to DioGetConfig must match this array. The position of a code in the
    // printed list is its port number.
    std::uint16_t codes[6] = {};
    if (const std::uint32_t r = DioGetConfig(h, codes, 6); r != 0) return fail(r);
    Json ports = Json::array();
    for (std::uint16_t c : codes) ports.push_back(c);
    result["directions"] = ports;
    context.out.Object(result);
    return kExitOk;
  }
  result["port"] = port;
  // The read records carry a pointer to this variable, and the driver fills it during Call. It is
  // looked at only after a zero return.
  std::uint16_t read = 0;
  if (action == "read" || action == "out") {
    DioReadPortRecord record{port, &read};
    // Both actions use the same record; the function code alone selects the port's input or its
    // output side.
    const std::uint32_t code = action == "read" ? kCodeDioReadPort : kCodeDioReadOutputPort;
    if (const std::uint32_t r = Call(code, h, &record); r != 0) return fail(r);
    result["value"] = Hex(read);
    result["bits"] = Bits(read);
  } else if (action == "write") {
    DioWritePortRecord record{port, mask, value};
    if (const std::uint32_t r = Call(kCodeDioWritePort, h, &record); r != 0) return fail(r);
    result["written"] = Hex(value);
    result["mask"] = Hex(mask);
  } else if (action == "bit") {
    result["bit"] = bit;
    if (bit_write) {
      // CheckWords accepts --output for any bit action, so the combination with a value to write
      // is refused here, before the driver call.
      if (args.Flag("output")) throw UsageError("--output is for reading a bit");
      DioWriteBitRecord record{port, bit, bit_value};
      if (const std::uint32_t r = Call(kCodeDioWriteBit, h, &record); r != 0) return fail(r);
      result["written"] = bit_value;
    } else {
      DioReadBitRecord record{port, bit, &read};
      const std::uint32_t code = args.Flag("output") ? kCodeDioReadOutputBit : kCodeDioReadBit;
      if (const std::uint32_t r = Call(code, h, &record); r != 0) return fail(r);
      result["value"] = read;
    }
  } else {
    if (const std::uint32_t r = DioSetPortMode(h, port, direction); r != 0) return fail(r);
    result["direction"] = direction;
  }
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunDioCommand(Context& context, const Args& args) { return RunDio(context, args); }

}  // namespace trbdaq
