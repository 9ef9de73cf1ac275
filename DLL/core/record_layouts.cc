// The binary interface's layouts. On a 32-bit build every record has exactly
// the documented size and field offsets; on LP64 the same structs take their
// natural layout (pointers are 8 bytes).

#include <cstddef>

#include "core/device_settings.h"
#include "qeltrbs_kernel.h"
#include "qeltrbs_records.h"

namespace qel {

// Checked at compile time on 32-bit and 64-bit builds alike, since the members have fixed sizes.
// The fields add up without padding: 4 + 2 + 2 + 4 + 2 + 2 = 16.
static_assert(sizeof(DaughterEntry) == 16);
// The two 16-bit fields after board_type fill bytes 4 to 7, which puts the float at 8; dropping
// unused1 would leave padding there instead.
static_assert(offsetof(DaughterEntry, gain) == 8);
static_assert(offsetof(DaughterEntry, board_count) == 12);
// Two 16-bit fields and four floats: 2 + 2 + 4 * 4 = 20, with current_low as the last float at 16.
static_assert(sizeof(AoChannelSettings) == 20);
static_assert(offsetof(AoChannelSettings, voltage_high) == 4);
static_assert(offsetof(AoChannelSettings, current_low) == 16);

// The records from the kernel header are checked outside the 32-bit condition below, so these
// offsets must hold on LP64 too. A pointer placed before one of these members would break that.
static_assert(offsetof(QelIntStartRecord, status) == 20);
static_assert(offsetof(QelIntStartRecord, channel_config) == 28);
static_assert(offsetof(QelDmaStartRecord, counter1_divisor) == 16);
// The interrupt and DMA start records both keep status at 20.
static_assert(offsetof(QelDmaStartRecord, status) == 20);
static_assert(offsetof(QelAcqStatusRecord, value1) == 4);
static_assert(offsetof(QelTransferRecord, last_index) == 8);
static_assert(offsetof(QelDmaBufferRecord, status) == 16);

#if UINTPTR_MAX == 0xFFFFFFFFu
// DriverProc parameter records, 32-bit layout.
static_assert(sizeof(AIScaleRecord) == 16 && offsetof(AIScaleRecord, full_scale) == 4 &&
              offsetof(AIScaleRecord, high_count) == 8 &&
              offsetof(AIScaleRecord, zero_count) == 10 && offsetof(AIScaleRecord, result) == 12);
// An offset fixes where a member starts, not its size. A member that grows is noticed when a later
// checked member moves, so the checks on the last members guard those before them.
static_assert(offsetof(AIBinaryInRecord, reading) == 4);
static_assert(offsetof(AIVoltageInRecord, voltage) == 8);
// Same place as in the record without an expansion channel in its name, AIVoltageInRecord.
static_assert(offsetof(AIVoltageInExpRecord, voltage) == 8);
static_assert(offsetof(MAIConfigRecord, gains) == 4);
static_assert(offsetof(MAIBinaryInRecord, readings) == 8);
// gains, trigger and voltages each start four bytes after the one before.
static_assert(offsetof(MAIVoltageInRecord, gains) == 4 &&
              offsetof(MAIVoltageInRecord, trigger) == 8 &&
              offsetof(MAIVoltageInRecord, voltages) == 12);
static_assert(offsetof(MAIVoltageInExpRecord, channels) == 4 &&
              offsetof(MAIVoltageInExpRecord, exp_channels) == 12 &&
              offsetof(MAIVoltageInExpRecord, voltages) == 16);
// tc_type starts at 6 and scale at 8, so tc_type has room for two bytes at most.
static_assert(offsetof(TCMuxReadRecord, tc_type) == 6 && offsetof(TCMuxReadRecord, scale) == 8 &&
              offsetof(TCMuxReadRecord, temperature) == 12);
// The maximum comes before the minimum; swapping two members of equal size would trip this check.
static_assert(offsetof(AOConfigRecord, maximum) == 4 && offsetof(AOConfigRecord, minimum) == 8);
static_assert(offsetof(AOVoltageOutRecord, voltage) == 4);
static_assert(offsetof(AOScaleRecord, value) == 8);
static_assert(offsetof(DioGetConfigRecord, count) == 4);
static_assert(offsetof(DioReadPortRecord, result) == 4);
static_assert(offsetof(DioWritePortRecord, value) == 4);
static_assert(offsetof(DioReadBitRecord, result) == 4);
static_assert(offsetof(ReadPortRecord, value) == 4);
static_assert(offsetof(CounterEventReadRecord, overflow) == 4 &&
              offsetof(CounterEventReadRecord, count) == 8);
static_assert(offsetof(CounterFreqStartRecord, reserved2) == 4);
static_assert(offsetof(CounterFreqReadRecord, frequency) == 4);
// The reserved members are pinned as well, because they hold room in the record even when no value
// is read from them.
static_assert(offsetof(CounterPulseStartRecord, period) == 4 &&
              offsetof(CounterPulseStartRecord, reserved1) == 8 &&
              offsetof(CounterPulseStartRecord, reserved2) == 12);
// channel and gain share one four-byte slot at 8 and 10, as do cyclic and trigger_count at 20 and
// 22.
static_assert(offsetof(FAIIntStartRecord, rate) == 4 && offsetof(FAIIntStartRecord, channel) == 8 &&
              offsetof(FAIIntStartRecord, gain) == 10 &&
              offsetof(FAIIntStartRecord, buffer) == 12 &&
              offsetof(FAIIntStartRecord, count) == 16 &&
              offsetof(FAIIntStartRecord, cyclic) == 20 &&
              offsetof(FAIIntStartRecord, trigger_count) == 22);
// The scan form has gains at 12, where the single-channel record has its buffer. The later members
// therefore sit four bytes further on: buffer 12 to 16, count 16 to 20, cyclic 20 to 24,
// trigger_count 22 to 26.
static_assert(offsetof(FAIIntScanStartRecord, gains) == 12 &&
              offsetof(FAIIntScanStartRecord, buffer) == 16 &&
              offsetof(FAIIntScanStartRecord, count) == 20 &&
              offsetof(FAIIntScanStartRecord, cyclic) == 24 &&
              offsetof(FAIIntScanStartRecord, trigger_count) == 26);
static_assert(offsetof(FAIDmaStartRecord, buffer) == 12 &&
              offsetof(FAIDmaStartRecord, count) == 16);
// The same shift as for the interrupt records: gains takes offset 12, buffer moves to 16 and count
// to 20.
static_assert(offsetof(FAIDmaScanStartRecord, gains) == 12 &&
              offsetof(FAIDmaScanStartRecord, buffer) == 16 &&
              offsetof(FAIDmaScanStartRecord, count) == 20);
static_assert(offsetof(FAICheckRecord, s4) == 16);
// The checks run through to reserved2 at 20, so a change in size of a member before it shows up
// here.
static_assert(offsetof(FAITransferRecord, destination) == 4 &&
              offsetof(FAITransferRecord, convert) == 8 &&
              offsetof(FAITransferRecord, first_index) == 12 &&
              offsetof(FAITransferRecord, count) == 16 &&
              offsetof(FAITransferRecord, reserved2) == 20);
static_assert(offsetof(EnableEventRecord, count) == 4);
static_assert(offsetof(CheckEventRecord, timeout_ms) == 4);
static_assert(offsetof(AllocateDMABufferRecord, size) == 4 &&
              offsetof(AllocateDMABufferRecord, result1) == 8 &&
              offsetof(AllocateDMABufferRecord, result2) == 12);
static_assert(offsetof(AOCurrentOutRecord, milliamperes) == 4);
// Length precedes buffer here, while DeviceSetProperty and DeviceGetProperty take the buffer
// first; match them by name, not by position.
static_assert(offsetof(DeviceSetPropertyRecord, length) == 4 &&
              offsetof(DeviceSetPropertyRecord, buffer) == 8);
static_assert(offsetof(DeviceGetPropertyRecord, length) == 4 &&
              offsetof(DeviceGetPropertyRecord, buffer) == 8);
#endif

}  // namespace qel
