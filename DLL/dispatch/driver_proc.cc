// DriverProc: the generic entry point. A function code (the low 16 bits of
// the message) selects an operation; its parameter record, at lParam2, is
// unpacked into the operation's arguments in the order the record lists
// them. Every field is read before the call; nothing is written back into
// the record.

#include <array>
#include <cstdint>

#include "core/device_record.h"
#include "core/properties.h"
#include "dio/dio_ports.h"
#include "qeltrbs.h"
#include "qeltrbs_records.h"

namespace qel {
namespace {

using Handler = std::uint32_t (*)(std::uintptr_t lparam1, std::uintptr_t lparam2);

// How a row uses lParam2.
enum class Param2 {
  // DriverProc refuses a zero lParam2 for these rows before the handler runs, so their handlers
  // dereference it without a test of their own.
  kRecord,   // lParam2 is the address of the code's parameter record
  // Zero is passed on like other values here, because it can be a valid argument such as counter
  // 0.
  kRaw,      // lParam2 (or its low 16 bits) is passed as an argument
  kIgnored,  // lParam2 is not used
};

// One function code's entry. The handler does the real unpacking, while param2 and takes_handle
// only steer the null-record refusal. They must therefore agree with what the handler does: a
// handler that calls R needs kRecord, or a zero lParam2 would reach the dereference.
struct Row {
  // Becomes the index into kTable, so it must not exceed kHighestCode, and each code needs a row
  // of its own.
  std::uint16_t code;
  Param2 param2;
  // Read only when a record is missing, to choose between a bare error and one that carries the
  // device part. It does not make DriverProc check the handle on a normal call.
  bool takes_handle;  // lParam1 is the device handle
  // The lambdas below capture nothing, so they convert to plain function pointers and the whole
  // table can be constexpr.
  Handler handler;
};

// Views the caller's memory at lParam2 as a Record; the address must not be null and the layout
// must match what the caller filled in. The handlers take the result with plain auto, which copies
// the record, so the arguments come from that copy even if the operation writes to memory
// overlapping the original.
template <typename Record>
const Record& R(std::uintptr_t lparam2) {
  return *reinterpret_cast<const Record*>(lparam2);
}
// Only changes the type. A zero handle passes through, and refusing it is left to the operation.
inline DeviceHandle H(std::uintptr_t lparam1) { return static_cast<DeviceHandle>(lparam1); }

// clang-format off
constexpr Row kRows[] = {
  {kCodeDeviceOpen, Param2::kRaw, false, [](std::uintptr_t p1, std::uintptr_t p2) {
     // lParam1 is the device number here, cut to 32 bits, and lParam2 is the address that receives
     // the handle. A null address is let through because DeviceOpen refuses it itself, with an
     // error that carries the device number.
     return DeviceOpen(static_cast<std::uint32_t>(p1), reinterpret_cast<DeviceHandle*>(p2)); }},
  {kCodeDeviceClose, Param2::kIgnored, false, [](std::uintptr_t p1, std::uintptr_t) {
     // lParam1 is the address of the caller's handle variable, not the handle, since DeviceClose
     // works on the variable itself.
     return DeviceClose(reinterpret_cast<DeviceHandle*>(p1)); }},
  {kCodeDeviceGetFeatures, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DeviceGetFeaturesRecord>(p2);
     return DeviceGetFeatures(H(p1), r.features, r.reserved); }},
  {kCodeAIConfig, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AIConfigRecord>(p2);
     return AIConfig(H(p1), r.channel, r.gain); }},
  {kCodeAIGetConfig, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AIGetConfigRecord>(p2);
     return AIGetConfig(H(p1), r.buffer, r.reserved); }},
  {kCodeAIBinaryIn, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AIBinaryInRecord>(p2);
     // The copied record holds the caller's pointer, so the reading lands in the caller's variable
     // while the record stays as it was.
     return AIBinaryIn(H(p1), r.channel, r.trigger, r.reading); }},
  {kCodeAIScale, Param2::kRecord, false, [](std::uintptr_t, std::uintptr_t p2) {
     auto r = R<AIScaleRecord>(p2);
     // Pure arithmetic on the record's values: lParam1 is left unused, which is why this row sets
     // takes_handle to false although it needs a record.
     return AIScale(r.reading, r.full_scale, r.high_count, r.zero_count, r.result); }},
  {kCodeAIVoltageIn, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AIVoltageInRecord>(p2);
     return AIVoltageIn(H(p1), r.channel, r.gain, r.trigger, r.voltage); }},
  {kCodeAIVoltageInExp, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AIVoltageInExpRecord>(p2);
     return AIVoltageInExp(H(p1), r.channel, r.gain, r.exp_channel, r.voltage); }},
  {kCodeMAIConfig, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<MAIConfigRecord>(p2);
     return MAIConfig(H(p1), r.num_channels, r.start_channel, r.gains); }},
  {kCodeMAIBinaryIn, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<MAIBinaryInRecord>(p2);
     return MAIBinaryIn(H(p1), r.num_channels, r.start_channel, r.trigger, r.readings); }},
  {kCodeMAIVoltageIn, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<MAIVoltageInRecord>(p2);
     return MAIVoltageIn(H(p1), r.num_channels, r.start_channel, r.gains, r.trigger,
                         r.voltages); }},
  {kCodeMAIVoltageInExp, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<MAIVoltageInExpRecord>(p2);
     return MAIVoltageInExp(H(p1), r.num_channels, r.channels, r.gains, r.exp_channels,
                            r.voltages); }},
  {kCodeTCMuxRead, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<TCMuxReadRecord>(p2);
     return TCMuxRead(H(p1), r.channel, r.gain, r.exp_channel, r.tc_type, r.scale,
                      r.temperature); }},
  {kCodeAOConfig, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AOConfigRecord>(p2);
     return AOConfig(H(p1), r.channel, r.reference, r.maximum, r.minimum); }},
  {kCodeAOBinaryOut, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AOBinaryOutRecord>(p2);
     return AOBinaryOut(H(p1), r.channel, r.value); }},
  {kCodeAOVoltageOut, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AOVoltageOutRecord>(p2);
     return AOVoltageOut(H(p1), r.channel, r.voltage); }},
  {kCodeAOScale, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AOScaleRecord>(p2);
     return AOScale(H(p1), r.channel, r.voltage, r.value); }},
  {kCodeDioSetPortMode, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioSetPortModeRecord>(p2);
     return DioSetPortMode(H(p1), r.port, r.direction); }},
  {kCodeDioGetConfig, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioGetConfigRecord>(p2);
     return DioGetConfig(H(p1), r.directions, r.count); }},
  {kCodeDioReadPort, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioReadPortRecord>(p2);
     return DioReadPort(H(p1), r.port, r.result); }},
  {kCodeDioWritePort, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioWritePortRecord>(p2);
     // Port, mask and value are all 16-bit parameters, so a swapped pair would still compile; keep
     // this order when editing.
     return DioWritePort(H(p1), r.port, r.mask, r.value); }},
  {kCodeDioReadBit, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioReadBitRecord>(p2);
     return DioReadBit(H(p1), r.port, r.bit, r.result); }},
  {kCodeDioWriteBit, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioWriteBitRecord>(p2);
     return DioWriteBit(H(p1), r.port, r.bit, r.value); }},
  {kCodeDioReadOutputPort, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     // The read-back of an output port takes the same record type as the input read; the function
     // code alone tells the two apart.
     auto r = R<DioReadPortRecord>(p2);
     return DioReadOutputPort(H(p1), r.port, r.result); }},
  {kCodeDioReadOutputBit, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DioReadBitRecord>(p2);
     return DioReadOutputBit(H(p1), r.port, r.bit, r.result); }},
  {kCodeWritePortByte, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     // Byte and word writes share one record type, so the width comes from the function code and
     // not from the record.
     auto r = R<WritePortRecord>(p2);
     return WritePortByte(H(p1), r.port, r.value); }},
  {kCodeWritePortWord, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<WritePortRecord>(p2);
     return WritePortWord(H(p1), r.port, r.value); }},
  {kCodeReadPortByte, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<ReadPortRecord>(p2);
     return ReadPortByte(H(p1), r.port, r.value); }},
  {kCodeReadPortWord, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<ReadPortRecord>(p2);
     return ReadPortWord(H(p1), r.port, r.value); }},
  {kCodeCounterEventStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CounterEventStartRecord>(p2);
     return CounterEventStart(H(p1), r.counter, r.reserved); }},
  {kCodeCounterEventRead, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CounterEventReadRecord>(p2);
     return CounterEventRead(H(p1), r.counter, r.overflow, r.count); }},
  {kCodeCounterFreqStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CounterFreqStartRecord>(p2);
     return CounterFreqStart(H(p1), r.counter, r.reserved1, r.reserved2); }},
  {kCodeCounterFreqRead, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CounterFreqReadRecord>(p2);
     return CounterFreqRead(H(p1), r.counter, r.frequency); }},
  {kCodeCounterPulseStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CounterPulseStartRecord>(p2);
     return CounterPulseStart(H(p1), r.counter, r.period, r.reserved1, r.reserved2); }},
  {kCodeCounterReset, Param2::kRaw, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     // The counter number is the low 16 bits of lParam2: 0x00010002 resets counter 2.
     return CounterReset(H(p1), static_cast<std::uint16_t>(p2)); }},
  {kCodeFAIIntStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAIIntStartRecord>(p2);
     // The fields are passed by value from the local copy, so the caller may reuse the record once
     // this returns. The sample memory behind the buffer handle is different: it must stay
     // allocated until the acquisition is terminated.
     return FAIIntStart(H(p1), r.start_option, r.rate, r.channel, r.gain, r.buffer, r.count,
                        r.cyclic, r.trigger_count); }},
  {kCodeFAIIntScanStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAIIntScanStartRecord>(p2);
     return FAIIntScanStart(H(p1), r.start_option, r.rate, r.num_channels, r.start_channel,
                            r.gains, r.buffer, r.count, r.cyclic, r.trigger_count); }},
  {kCodeFAIDmaStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAIDmaStartRecord>(p2);
     return FAIDmaStart(H(p1), r.start_option, r.rate, r.channel, r.gain, r.buffer, r.count); }},
  {kCodeFAIDmaScanStart, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAIDmaScanStartRecord>(p2);
     return FAIDmaScanStart(H(p1), r.start_option, r.rate, r.num_channels, r.start_channel,
                            r.gains, r.buffer, r.count); }},
  {kCodeFAICheck, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAICheckRecord>(p2);
     return FAICheck(H(p1), r.first, r.s1, r.s2, r.s3, r.s4); }},
  {kCodeFAITransfer, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<FAITransferRecord>(p2);
     return FAITransfer(H(p1), r.reserved1, r.destination, r.convert, r.first_index, r.count,
                        r.reserved2); }},
  {kCodeFAIStop, Param2::kIgnored, true, [](std::uintptr_t p1, std::uintptr_t) {
     return FAIStop(H(p1)); }},
  {kCodeClearOverrun, Param2::kIgnored, true, [](std::uintptr_t p1, std::uintptr_t) {
     return ClearOverrun(H(p1)); }},
  {kCodeEnableEvent, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<EnableEventRecord>(p2);
     return EnableEvent(H(p1), r.mask, r.enable, r.count); }},
  {kCodeCheckEvent, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<CheckEventRecord>(p2);
     // May block for up to timeout_ms. DriverProc holds no lock and changes no state of its own,
     // so other threads can still come through it during the wait.
     return CheckEvent(H(p1), r.event_type, r.timeout_ms); }},
  {kCodeAllocateDMABuffer, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AllocateDMABufferRecord>(p2);
     return AllocateDMABuffer(H(p1), r.mode, r.size, r.result1, r.result2); }},
  {kCodeFreeDMABuffer, Param2::kRaw, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     return FreeDMABuffer(H(p1), p2); }},
  {kCodeEnableSyncAO, Param2::kRaw, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     // Cut to 16 bits before the call, so 0x10000 arrives as 0.
     return EnableSyncAO(H(p1), static_cast<std::uint16_t>(p2)); }},
  {kCodeWriteSyncAO, Param2::kIgnored, true, [](std::uintptr_t p1, std::uintptr_t) {
     return WriteSyncAO(H(p1)); }},
  {kCodeAOCurrentOut, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<AOCurrentOutRecord>(p2);
     return AOCurrentOut(H(p1), r.channel, r.milliamperes); }},
  {kCodeGetFIFOSize, Param2::kRaw, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     // lParam2 is itself the result address, not a record holding one, so a null address is not
     // refused by DriverProc and reaches GetFIFOSize unchanged.
     return GetFIFOSize(H(p1), reinterpret_cast<std::uint32_t*>(p2)); }},
  {kCodeDeviceSetProperty, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DeviceSetPropertyRecord>(p2);
     return DeviceSetProperty(H(p1), r.id, r.buffer, r.length); }},
  {kCodeDeviceGetProperty, Param2::kRecord, true, [](std::uintptr_t p1, std::uintptr_t p2) {
     auto r = R<DeviceGetPropertyRecord>(p2);
     return DeviceGetProperty(H(p1), r.id, r.buffer, r.length); }},
  {kCodeFAITerminate, Param2::kIgnored, true, [](std::uintptr_t p1, std::uintptr_t) {
     return FAITerminate(H(p1)); }},
};
// clang-format on

constexpr std::uint16_t kHighestCode = kCodeFAITerminate;

// The 130-entry lookup from function code to row.
constexpr std::array<const Row*, kHighestCode + 1> BuildTable() {
  // The empty braces set each entry to null, and codes without a row stay that way; DriverProc
  // relies on this to recognise gaps in the numbering.
  std::array<const Row*, kHighestCode + 1> table{};
  // Stores addresses of kRows elements, which stay valid because kRows has static storage. If two
  // rows had the same code, the later one would silently win.
  for (const Row& row : kRows) table[row.code] = &row;
  return table;
}
// Built at compile time, so it is ready before the first call and can be read from several threads
// at once. A row whose code lies above kHighestCode would index past the array and fail the build,
// so raise that constant along with a new highest code.
constexpr auto kTable = BuildTable();

// A code whose record is missing: refuse instead of reading through null.
// Without a handle the refusal is what the operation gives for a null
// handle (3); with one it is the device's invalid-parameter error.
std::uint32_t RefuseNullRecord(const Row& row, std::uintptr_t lparam1) {
  // Among the present rows this is reached for AIScale alone, the one record-taking code without a
  // handle.
  if (!row.takes_handle) return ErrInvalidParameter;
  // Must come before the next line, which needs a real record to compose the device part.
  if (lparam1 == 0) return ErrInvalidHandle;
  // For device 2 this gives (3 << 12) + 10 = 12298.
  return DeviceError(RecordFromHandle(H(lparam1)), ErrInvalidParameter);
}

}  // namespace
}  // namespace qel

// Turns a message into one table lookup and one handler call. The order of the checks matters: the
// range test guards the index, the null-row test guards the row, and the record test guards the
// handler's dereference. The first two arguments are unnamed because nothing here depends on them.
extern "C" QEL_API std::uint32_t DriverProc(std::uint32_t /*driver_id*/,
                                            std::uint32_t /*driver_handle*/, std::uint32_t message,
                                            std::uintptr_t lparam1, std::uintptr_t lparam2) {
  // The high 16 bits are dropped, so message 0x00030014 selects code 20.
  const std::uint16_t code = static_cast<std::uint16_t>(message & 0xFFFFu);
  // The highest code has a row of its own, so the test is for greater than, not equal.
  if (code > qel::kHighestCode) return ErrUnknownFunction;
  const qel::Row* row = qel::kTable[code];
  // The code is in range but falls in a gap; the caller gets the same bare error as for a code
  // beyond the table.
  if (row == nullptr) return ErrUnknownFunction;
  // Limited to kRecord rows, because for the others a zero lParam2 may be meaningful, as in
  // resetting counter 0.
  if (row->param2 == qel::Param2::kRecord && lparam2 == 0) return RefuseNullRecord(*row, lparam1);
  // The operation's result goes back unchanged. A null handle has not been tested for at this
  // point, so each operation must do that itself.
  return row->handler(lparam1, lparam2);
}
