// Numbers as users type them: "10k", "2.5", "250ms", "1.5s", "2kHz", "0x300".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trbdaq {

// A number with an optional SI suffix (p n u m k M G). `what` names the
// value in the error message. Throws UsageError.
double ParseNumber(const std::string& text, const std::string& what);
// An unsigned integer, decimal or 0x hexadecimal, with optional k/M suffix,
// at most `max`.
std::uint32_t ParseUnsigned(const std::string& text, const std::string& what,
                            std::uint32_t max = 0xFFFFFFFFu);
// A duration in seconds: "250ms", "1.5s", "20us", "2min"; a bare number is
// seconds.
double ParseSeconds(const std::string& text, const std::string& what);
// A frequency in hertz: "10k", "10kHz", "2.5MHz"; a bare number is hertz.
double ParseHertz(const std::string& text, const std::string& what);

// Channels "3", "0-7", "0,2,5", or a wrapping run "14-1" on a card with
// `channel_count` inputs.
std::vector<std::uint16_t> ParseChannels(const std::string& text, std::uint16_t channel_count);

}  // namespace trbdaq
