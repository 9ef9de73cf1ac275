// The acquisition starts' refusals, with words for their cause and what the
// card or the start accepts (QelResultText shows them).
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// ErrInvalidIntCount: a trigger count other than 1 (or 512 on the TRB-623).
std::uint32_t RefuseTriggerCount(const DeviceRecord* record, std::uint16_t trigger_count);
// ErrInvalidCount: a sample count an interrupt start does not take.
std::uint32_t RefuseInterruptCount(const DeviceRecord* record, std::uint16_t trigger_count,
                                   std::uint32_t count);
// ErrInvalidCount: a buffer block smaller than count x 2 bytes.
std::uint32_t RefuseSmallBuffer(const DeviceRecord* record, std::uint32_t count);
// ErrInvalidCount: a sample count a DMA start does not take.
std::uint32_t RefuseDmaCount(const DeviceRecord* record, std::uint32_t count,
                             std::uint32_t smallest);
// ErrRateTooHigh: above the card's rate for the gain (or for a scan).
std::uint32_t RefuseRate(const DeviceRecord* record, std::uint32_t rate, std::uint32_t limit,
                         bool scan, std::uint16_t gain);
// ErrAcquisitionBusy.
std::uint32_t RefuseBusy(const DeviceRecord* record);

}  // namespace qel
