// The output ranges each analog output card offers: the TRB-610's
// jumpered ranges (internal reference, the 4-20 mA loop, or up to 10 V of
// external reference) and the TRB-623's two. AOConfig and the settings
// interface accept exactly these.
#pragma once

#include <cstdint>

namespace qel {

inline constexpr float kLoopHighMilliamps = 20.0f;
inline constexpr float kLoopLowMilliamps = 4.0f;

// Whether the TRB-610 offers high..low with `reference` (0 internal). The
// pair (20, 4) with the internal reference is the current loop.
bool Trb610RangeAccepted(std::uint16_t reference, float high, float low);
// Whether the TRB-623's output offers high..low volts.
bool Trb623RangeAccepted(float high, float low);
// The ranges in words, for refusals: "+/-10 V, +/-5 V, ...".
const char* OutputRangesText(std::uint32_t board_id);

}  // namespace qel
