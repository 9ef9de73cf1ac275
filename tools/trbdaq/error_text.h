// The library's result codes in words: "device 0: invalid channel (7)".
#pragma once

#include <cstdint>
#include <string>

namespace trbdaq {

// What a code means, e.g. "invalid channel" for 7; "error N" if unknown.
std::string CodeName(std::uint32_t code);

// A whole result: "device 2: gain code not supported (8)", or for a bare
// code "invalid handle (3)". `detail`, when given, follows after ": ".
std::string DescribeResult(std::uint32_t result, const std::string& detail = "");

// The code part (bits 0-11) of a result.
inline std::uint32_t CodeOf(std::uint32_t result) { return result & 0xFFFu; }

}  // namespace trbdaq
