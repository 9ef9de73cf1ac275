/*
 * Turns command-line text into numbers and numbers back into text with a unit. The decimal parsers
 * share Leading, which takes the number at the front; each then judges the rest by its own rules:
 * a unit, a k or M, or nothing at all. Hexadecimal is read in ParseUnsigned alone. Text that does
 * not parse, or a value outside the limits passed in, throws a UsageError that names the option.
 */
#include "units.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.h"

namespace trbdaq {

namespace {

struct UnitInfo {
  const char* symbol;    // the base unit's symbol
  const char* noun;      // "voltage"
  const char* examples;  // for messages
  double base_to_value;  // value units per base unit (mA per A)
  bool bare_prefix;      // "10k" without the symbol
};

const UnitInfo& Info(Unit unit) {
  static const UnitInfo kVolt = {"V", "voltage", "2.5, 2.5V, 500mV", 1.0, false};
  // Currents are kept in mA while the symbol parsed is A, hence the factor 1000: "12mA" is 12 *
  // 0.001 * 1000 = 12, and "0.012A" is 12 too.
  static const UnitInfo kMilliamp = {"A", "current", "12, 12mA, 0.012A", 1000.0, false};
  static const UnitInfo kHertz = {"Hz", "frequency", "10000, 10k, 10kHz", 1.0, true};
  static const UnitInfo kSecond = {"s", "time", "1.5, 1.5s, 250ms, 2min", 1.0, false};
  switch (unit) {
    case Unit::kVolt:
      return kVolt;
    case Unit::kMilliamp:
      return kMilliamp;
    case Unit::kHertz:
      return kHertz;
    case Unit::kSecond:
    default:
      return kSecond;
  }
}

// The multiplier of an SI prefix; 0 for none known.
double Prefix(const std::string& p) {
  // Case matters for m and M, which are 1e-3 and 1e6.
  if (p == "p") return 1e-12;
  if (p == "n") return 1e-9;
  if (p == "u" || p == "\xC2\xB5") return 1e-6;  // u or µ
  if (p == "m") return 1e-3;
  if (p == "k" || p == "K") return 1e3;
  if (p == "M") return 1e6;
  if (p == "G") return 1e9;
  return 0.0;
}

// The number a text starts with: decimal only (no hexadecimal floats, no
// "inf" or "nan"), finite. Throws when there is none.
double Leading(const std::string& text, const std::string& what, const char* noun,
               const char* examples, std::size_t* used) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // strtod by itself would skip leading blanks and take "inf" or "nan"; asking for a digit, or a
  // point and a digit, after the sign rules these out. "-.5" passes.
  const bool digit = i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                         (text[i] == '.' && i + 1 < text.size() &&
                                          std::isdigit(static_cast<unsigned char>(text[i + 1]))));
  const bool hex = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
  char* end = nullptr;
  const double value = digit && !hex ? std::strtod(text.c_str(), &end) : 0.0;
  // A number too large for a double, such as 1e999, comes back infinite and is refused here. When
  // strtod was not called, end is still null, but one of the first two tests has already decided.
  if (!digit || hex || end == text.c_str() || !std::isfinite(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a " + noun + " (e.g. " + examples + ")");
  }
  *used = static_cast<std::size_t>(end - text.c_str());
  return value;
}

std::string Format(double value) {
  char text[32];
  // Ten significant digits hide binary residue, so 0.1 prints as "0.1".
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

void CheckRange(double value, const std::string& what, const std::string& text, double min,
                double max, const std::string& unit) {
  // Both limits are allowed. Written as a test for being inside, it also refuses NaN.
  if (value >= min && value <= max) return;
  const std::string u = unit.empty() ? "" : " " + unit;
  throw UsageError(what + ": " + text + " is out of range (" + Format(min) + u + " to " +
                   Format(max) + u + ")");
}

}  // namespace

double ParseQuantity(const std::string& text, Unit unit, const std::string& what, double min,
                     double max) {
  const UnitInfo& info = Info(unit);
  std::size_t used = 0;
  const double number = Leading(text, what, info.noun, info.examples, &used);
  std::string rest = text.substr(used);
  // A number without a unit is already in the unit of the result: a current of "12" means 12 mA,
  // not 12 A.
  double value = number;
  if (!rest.empty()) {
    double factor = 0.0;
    const std::string symbol = info.symbol;
    // These two do not end in the symbol "s", so the prefix rule below could not read them.
    if (unit == Unit::kSecond && rest == "min") {
      factor = 60.0;
    } else if (unit == Unit::kSecond && rest == "h") {
      factor = 3600.0;
    } else if (rest.size() >= symbol.size() &&
               rest.compare(rest.size() - symbol.size(), symbol.size(), symbol) == 0) {
      // What stands before the symbol is the prefix: "10kHz" leaves "kHz", then "k", and gives
      // 10000.
      const std::string prefix = rest.substr(0, rest.size() - symbol.size());
      factor = prefix.empty() ? 1.0 : Prefix(prefix);
      factor *= info.base_to_value;
    } else if (info.bare_prefix) {
      factor = Prefix(rest);
    }
    // Zero marks both an unknown prefix, as in "5xV", and an ending that fits none of the cases.
    if (factor == 0.0) {
      throw UsageError(what + ": unknown unit in \"" + text + "\" (e.g. " + info.examples + ")");
    }
    value = number * factor;
  }
  const char* shown = unit == Unit::kMilliamp ? "mA" : info.symbol;
  CheckRange(value, what, text, min, max, shown);
  return value;
}

double ParseNumber(const std::string& text, const std::string& what, double min, double max) {
  std::size_t used = 0;
  const double value = Leading(text, what, "number", "2, 0.5, 1e3", &used);
  if (used != text.size()) throw UsageError(what + ": \"" + text + "\" is not a number");
  CheckRange(value, what, text, min, max, "");
  return value;
}

std::uint32_t ParseUnsigned(const std::string& text, const std::string& what, std::uint32_t max,
                            std::uint32_t min) {
  double value = 0;
  // A bare "0x" is too short for this branch and is refused by Leading. Eight digits are 32 bits,
  // which a double holds exactly.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string digits = text.substr(2);
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      throw UsageError(what + ": \"" + text + "\" is not a hexadecimal number");
    }
    value = static_cast<double>(std::strtoull(digits.c_str(), nullptr, 16));
  } else {
    std::size_t used = 0;
    value = Leading(text, what, "whole number", "3, 1000, 10k, 0x300", &used);
    const std::string rest = text.substr(used);
    if (!rest.empty()) {
      const double factor = rest == "k" || rest == "K" ? 1e3 : rest == "M" ? 1e6 : 0.0;
      if (factor == 0.0) throw UsageError(what + ": \"" + text + "\" is not a whole number");
      value *= factor;
    }
  }
  // Tested after the multiplier, so "1.5k" passes as 1500 while "1.5" does not.
  if (value != std::floor(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a whole number");
  }
  // The range must be checked while the value is still a double: converting a negative or too
  // large one to uint32_t is undefined.
  CheckRange(value, what, text, min, max, "");
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> ParseUnsignedList(const std::string& text, const std::string& what,
                                             std::uint32_t max) {
  std::vector<std::uint32_t> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is huge and substr stops at the end of the text. An empty
    // item, as in "1,,2", is refused by Leading.
    values.push_back(ParseUnsigned(text.substr(start, comma - start), what, max));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

std::vector<std::uint16_t> ParseChannels(const std::string& text, std::uint16_t channel_count) {
  // This must come first: with no inputs, last_channel would wrap around and the modulo below
  // would divide by zero.
  if (channel_count == 0) throw UsageError("--channel: this card has no analog inputs");
  const std::uint32_t last_channel = channel_count - 1u;
  std::vector<std::uint16_t> channels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    // The search skips the first character, so "-1" is parsed as a number and refused as out of
    // range, not split as a run.
    const std::size_t dash = part.find('-', 1);
    if (dash == std::string::npos) {
      channels.push_back(static_cast<std::uint16_t>(ParseUnsigned(part, "--channel", 0xFFFF)));
    } else {
      // Both ends must be existing inputs, or the loop might never meet `last`. With 16 inputs,
      // "14-1" gives 14, 15, 0, 1. A lone channel is held only to 16 bits.
      const auto first = ParseUnsigned(part.substr(0, dash), "--channel", last_channel);
      const auto last = ParseUnsigned(part.substr(dash + 1), "--channel", last_channel);
      // A run that passes the last input continues at input 0.
      for (std::uint32_t c = first;; c = (c + 1) % channel_count) {
        channels.push_back(static_cast<std::uint16_t>(c));
        if (c == last) break;
      }
    }
    // Repeats count as well: with 16 inputs, "0-15,3" makes 17 and is refused.
    if (channels.size() > channel_count) {
      throw UsageError("--channel: \"" + text + "\" names more than the card's " +
                       std::to_string(channel_count) + " inputs");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return channels;
}

std::string WithUnit(double value, Unit unit) {
  // Values are in mA, whereas the table's symbol is the A that parsing needs.
  const char* symbol = unit == Unit::kMilliamp ? "mA" : Info(unit).symbol;
  return Format(value) + " " + symbol;
}

}  // namespace trbdaq
