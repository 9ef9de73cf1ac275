// Voltage and current to D/A code arithmetic of the TRB-610 and TRB-623.
// Everything is computed in double precision from the single-precision
// inputs; the callers truncate toward zero where a register code results.
#pragma once

#include <cstdint>

#include "core/device_settings.h"

namespace qel {

// True when a channel is set to the 4-20 mA current loop: its current low
// is non-zero (its voltage fields are then 0).
bool AoInCurrentMode(const AoChannelSettings& channel);

// The unrounded code for `voltage` on an output of `board_id` (TRB-610 or
// TRB-623) set to `channel`. False when the channel has no voltage scale
// (voltage high 0, as on a current-loop or never configured channel, or not
// a finite number): the arithmetic would divide by it.
bool AoVoltageCodeValue(std::uint32_t board_id, const AoChannelSettings& channel, float voltage,
                        double* code);

// The unrounded code for a loop current in mA: 4 mA is 0, 20 mA is 4096.
double AoCurrentCodeValue(float milliamperes);

// The low 16 bits of `code` truncated toward zero, as two's complement,
// for any finite value (no overflow for codes far outside 0-4095).
std::uint16_t AoLow16Bits(double code);

// The converter code for an output: `code` truncated toward zero, 4096 (the
// top of a range) becoming 4095. A value outside 0-4095 gives 0xFFFF, which
// the binary write refuses, so that an output never wraps to a wrong level.
std::uint16_t AoOutputCode(double code);

}  // namespace qel
