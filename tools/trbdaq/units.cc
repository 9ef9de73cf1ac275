#include "units.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "args.h"

namespace trbdaq {

namespace {

double Multiplier(char suffix) {
  switch (suffix) {
    case 'p':
      return 1e-12;
    case 'n':
      return 1e-9;
    case 'u':
      return 1e-6;
    case 'm':
      return 1e-3;
    case 'k':
    case 'K':
      return 1e3;
    case 'M':
      return 1e6;
    case 'G':
      return 1e9;
    default:
      return 0;
  }
}

// Splits "12.5kHz" into 12.5 and "kHz"; throws when no number starts it.
double Leading(const std::string& text, const std::string& what, std::string* rest) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a number");
  }
  *rest = std::string(end);
  return value;
}

double WithUnit(const std::string& text, const std::string& what, const std::string& unit) {
  std::string rest;
  double value = Leading(text, what, &rest);
  if (!unit.empty() && rest.size() >= unit.size() &&
      rest.compare(rest.size() - unit.size(), unit.size(), unit) == 0) {
    rest.erase(rest.size() - unit.size());
  }
  if (rest.empty()) return value;
  if (rest.size() == 1 && Multiplier(rest[0]) != 0) return value * Multiplier(rest[0]);
  throw UsageError(what + ": unknown unit in \"" + text + "\"");
}

}  // namespace

double ParseNumber(const std::string& text, const std::string& what) {
  return WithUnit(text, what, "");
}

std::uint32_t ParseUnsigned(const std::string& text, const std::string& what, std::uint32_t max) {
  double value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    if (*end != '\0' || end == text.c_str() + 2) {
      throw UsageError(what + ": \"" + text + "\" is not a hexadecimal number");
    }
    value = static_cast<double>(v);
  } else {
    value = ParseNumber(text, what);
  }
  if (value < 0 || value != std::floor(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a whole number");
  }
  if (value > max) {
    throw UsageError(what + ": " + text + " is above the largest value, " + std::to_string(max));
  }
  return static_cast<std::uint32_t>(value);
}

double ParseSeconds(const std::string& text, const std::string& what) {
  std::string rest;
  const double value = Leading(text, what, &rest);
  if (rest.empty() || rest == "s") return value;
  if (rest == "ms") return value * 1e-3;
  if (rest == "us") return value * 1e-6;
  if (rest == "ns") return value * 1e-9;
  if (rest == "min") return value * 60;
  throw UsageError(what + ": unknown time unit in \"" + text + "\" (use s, ms, us or min)");
}

double ParseHertz(const std::string& text, const std::string& what) {
  return WithUnit(text, what, "Hz");
}

std::vector<std::uint16_t> ParseChannels(const std::string& text, std::uint16_t channel_count) {
  std::vector<std::uint16_t> channels;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = part.find('-');
    if (dash == std::string::npos) {
      channels.push_back(static_cast<std::uint16_t>(ParseUnsigned(part, "channel", 0xFFFF)));
    } else {
      const auto first = ParseUnsigned(part.substr(0, dash), "channel", 0xFFFF);
      const auto last = ParseUnsigned(part.substr(dash + 1), "channel", 0xFFFF);
      if (channel_count == 0) throw UsageError("channel: this card has no analog inputs");
      // A run that passes the last input continues at input 0.
      for (std::uint32_t c = first;; c = (c + 1) % channel_count) {
        channels.push_back(static_cast<std::uint16_t>(c));
        if (c == last || channels.size() > channel_count) break;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return channels;
}

}  // namespace trbdaq
