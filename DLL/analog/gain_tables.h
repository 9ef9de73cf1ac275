// Gain codes of the analog input cards: the highest code each card takes and
// the full-scale voltage and zero count of every code. Shared by the polled
// reads and by the acquisition's conversion of samples to volts (with
// AIScale, qeltrbs.h).
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// Highest gain code: 8 on the TRB-620, TRB-621 and TRB-623, 11 on the
// TRB-622. Meaningful only for the analog input boards.
std::uint16_t HighestGainCode(std::uint32_t board_id);

// Stores the full-scale voltage of `gain` for the record's board and the
// zero count of the code (0.0 for the unipolar codes 4 to 7, 2047.0 for the
// others). For a board without analog input, or a code beyond the board's
// table, the full scale is left as it was and only the zero count is
// stored. Callers pass codes they have already tested.
void AIGainRange(const DeviceRecord* record, std::uint16_t gain, float* full_scale,
                 float* zero_count);

}  // namespace qel
