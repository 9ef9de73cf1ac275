// The checks and register work shared by the port and bit transfers
// (DriverProc codes 20 to 25). Each check returns 0 or the composed error;
// the record is never null here.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// The card has digital ports, `port` is one of them, and on the
// programmable cards the port is not programmed as output (code 1).
std::uint32_t DioCheckInputPort(const DeviceRecord* record, std::uint16_t port);
// As above, but the port must not be programmed as input (code 0): codes 1,
// 3 and 4 may be written and read back.
std::uint32_t DioCheckOutputPort(const DeviceRecord* record, std::uint16_t port);

// TRB-630: true when bit `bit` of a split port lies in the half that the
// operation cannot use: the output half for a read (`output_half` false),
// the input half for a write or read-back (`output_half` true).
bool DioBitInWrongHalf(const DeviceRecord* record, std::uint16_t port, std::uint16_t bit,
                       bool output_half);

// The input value of a checked port (a split TRB-630 port: its input half
// only). A failed request reads as 0.
std::uint16_t DioReadInput(DeviceRecord* record, std::uint16_t port);
// What a checked output port drives: from the shadow, or read back from the
// card into the shadow (a split port: its output half only).
std::uint16_t DioReadOutput(DeviceRecord* record, std::uint16_t port);
// Merges `value` under `mask` into the port's shadow, writes the low byte
// and keeps all 16 bits as the new shadow.
void DioWriteOutput(DeviceRecord* record, std::uint16_t port, std::uint16_t mask,
                    std::uint16_t value);

}  // namespace qel
