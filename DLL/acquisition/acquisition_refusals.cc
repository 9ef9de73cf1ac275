/*
 * Words the refusals of the acquisition starts: each function picks an error code and a
 * printf-style text naming the offending value and what is accepted, and returns what Refuse gives
 * back, so a start can return the call directly. Nothing is tested here; the starts have already
 * found the argument wrong, and the branches only choose the wording.
 */
#include "acquisition/acquisition_refusals.h"

#include "core/board_resources.h"
#include "core/refusal.h"

namespace qel {
namespace {

const char* Model(const DeviceRecord* record) { return BoardModelText(record->settings.board_id); }

}  // namespace

std::uint32_t RefuseTriggerCount(const DeviceRecord* record, std::uint16_t trigger_count) {
  if (record->settings.board_id == kBoardTrb623) {
    return Refuse(record, ErrInvalidIntCount,
                  "interrupt trigger count %u: the TRB-623 takes 1 (an interrupt per sample) and "
                  "512 (per FIFO block)",
                  trigger_count);
  }
  return Refuse(record, ErrInvalidIntCount,
                "interrupt trigger count %u: the %s takes 1 (an interrupt per sample); 512 (per "
                "FIFO block) needs the TRB-623's FIFO",
                trigger_count, Model(record));
}

// The starts check the trigger count first, so a value above 1 is 512 here. A count of 700 then
// gets the FIFO block text, while a count of 0 with trigger count 1 gets the other.
std::uint32_t RefuseInterruptCount(const DeviceRecord* record, std::uint16_t trigger_count,
                                   std::uint32_t count) {
  if (trigger_count > 1) {
    return Refuse(record, ErrInvalidCount,
                  "count %u: by FIFO blocks the count is a non-zero multiple of %u", count,
                  trigger_count);
  }
  return Refuse(record, ErrInvalidCount, "count %u: an acquisition takes at least 1 sample", count);
}

// The count goes in twice, once as the refused value and once as the number of samples the block
// would need to hold.
std::uint32_t RefuseSmallBuffer(const DeviceRecord* record, std::uint32_t count) {
  return Refuse(record, ErrInvalidCount,
                "count %u: the buffer block holds fewer than %u samples (2 bytes each)", count,
                count);
}

std::uint32_t RefuseDmaCount(const DeviceRecord* record, std::uint32_t count,
                             std::uint32_t smallest) {
  return Refuse(record, ErrInvalidCount,
                "count %u: a DMA acquisition takes an even count of at "
                "least %u",
                count, smallest);
}

// The gain only appears in the single-channel text; scans have one limit for all gains and pass 0.
std::uint32_t RefuseRate(const DeviceRecord* record, std::uint32_t rate, std::uint32_t limit,
                         bool scan, std::uint16_t gain) {
  if (scan) {
    return Refuse(record, ErrRateTooHigh, "%u S/s: the %s scans at most %u S/s", rate,
                  Model(record), limit);
  }
  return Refuse(record, ErrRateTooHigh, "%u S/s: the %s samples at most %u S/s at gain code %u",
                rate, Model(record), limit, gain);
}

std::uint32_t RefuseBusy(const DeviceRecord* record) {
  return Refuse(record, ErrAcquisitionBusy,
                "an acquisition is running on the device (stop it first)");
}

}  // namespace qel
