// Numbers as users type them, each checked against its range before use:
// physical values with their unit ("500mV", "12mA", "10kHz", "250ms"; a
// bare number is in the option's own unit), counts ("10k"), registers
// ("0x300"), channel runs ("0-7", "14-1"). A mistake is a UsageError that
// names the option, the text and what is accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trbdaq {

enum class Unit {
  kVolt,      // V, mV, uV
  kMilliamp,  // mA, uA, A; a bare number is mA
  kHertz,     // Hz, kHz, MHz; "10k" too
  kSecond,    // s, ms, us, ns, min, h
};

// A value of `unit` within [min, max] (in volts, milliamperes, hertz or
// seconds).
double ParseQuantity(const std::string& text, Unit unit, const std::string& what, double min,
                     double max);
inline double ParseVolts(const std::string& text, const std::string& what, double min = -1000.0,
                         double max = 1000.0) {
  return ParseQuantity(text, Unit::kVolt, what, min, max);
}
inline double ParseMilliamps(const std::string& text, const std::string& what, double min = -1000.0,
                             double max = 1000.0) {
  return ParseQuantity(text, Unit::kMilliamp, what, min, max);
}
inline double ParseHertz(const std::string& text, const std::string& what, double min, double max) {
  return ParseQuantity(text, Unit::kHertz, what, min, max);
}
inline double ParseSeconds(const std::string& text, const std::string& what, double min,
                           double max) {
  return ParseQuantity(text, Unit::kSecond, what, min, max);
}

// A plain number (a gain), finite and within [min, max].
double ParseNumber(const std::string& text, const std::string& what, double min, double max);
// A whole number, decimal or 0x hexadecimal, with an optional k or M
// ("10k"), within [min, max].
std::uint32_t ParseUnsigned(const std::string& text, const std::string& what,
                            std::uint32_t max = 0xFFFFFFFFu, std::uint32_t min = 0);
// Whole numbers separated by commas ("0,1,2,3").
std::vector<std::uint32_t> ParseUnsignedList(const std::string& text, const std::string& what,
                                             std::uint32_t max);

// Channels "3", "0-7", "0,2,5", or a run "14-1" that wraps past the last of
// `channel_count` inputs to input 0.
std::vector<std::uint16_t> ParseChannels(const std::string& text, std::uint16_t channel_count);

// "1.5 s", "250 ms": a value and its unit for messages.
std::string WithUnit(double value, Unit unit);

}  // namespace trbdaq
