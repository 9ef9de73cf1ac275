// Where each card's digital ports live: the port count, the register read
// and written for a port index, and whether a port's output can be read
// back from the card or only from the record's output shadow.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

struct DioPort {
  std::uint16_t read_offset;   // read by DioReadPort
  std::uint16_t write_offset;  // written by DioWritePort (after the expansion rule)
  bool readback;               // DioReadOutputPort reads write_offset; else the shadow answers
  bool programmable;           // TRB-640 / TRB-630: direction codes in DigPortCfg apply
};

// The number of digital ports of `board_id`; 0 for a card without any (the
// TRB-610, or an unknown ID).
std::uint16_t DioPortCount(std::uint32_t board_id);

// The registers of port `port` (below DioPortCount) of the record's card.
DioPort DioPortOf(const DeviceRecord& record, std::uint16_t port);

// True for the cards whose port directions are programmed (TRB-640, TRB-630).
bool DioIsProgrammable(std::uint32_t board_id);

}  // namespace qel
