// Background acquisition: what the interrupt and DMA starts, the monitoring
// and the events share.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// Acquisition kinds, as the record keeps them after a start.
inline constexpr std::uint16_t kAcqInterrupt = 57;
inline constexpr std::uint16_t kAcqDma = 59;

// Pacer registers of the analog input cards (offsets from the base). The
// pacer is an 8254 whose counters 1 and 2 are cascaded, both in mode 2.
inline constexpr std::uint16_t kPacerCounter1Offset = 13;  // divisor d1, low then high byte
inline constexpr std::uint16_t kPacerCounter2Offset = 14;  // divisor d2, low then high byte
inline constexpr std::uint16_t kPacerControlWordOffset = 15;
inline constexpr std::uint8_t kPacerCounter2Mode2 =
    0xB4;  // counter 2, LSB then MSB, mode 2, binary
inline constexpr std::uint8_t kPacerCounter1Mode2 =
    0x74;  // counter 1, LSB then MSB, mode 2, binary
// Written to the pacer control register (offset 10) by every start after
// the pacer is parked.
inline constexpr std::uint8_t kPacerControlStart = 1;
// The rate that parks the pacer at its slowest setting.
inline constexpr std::uint32_t kParkedRate = 0xFFFFFFFFu;

// Samples per interrupt: one conversion, or 512 from the TRB-623's FIFO.
inline constexpr std::uint16_t kTriggerPerSample = 1;
inline constexpr std::uint16_t kTriggerHalfFifo = 512;
inline constexpr std::uint32_t kTrb623FifoSize = 1024;
// A DMA acquisition holds at least this many samples, an even count.
inline constexpr std::uint32_t kMinDmaCount = 2048;

struct PacerDivisors {
  std::uint16_t d2;  // counter 2
  std::uint16_t d1;  // counter 1
};

// d1 x d2 ~ clock x 10^6 / rate. `rate` must not be 0.
PacerDivisors ComputePacerDivisors(std::uint16_t clock_mhz, std::uint32_t rate);
// Writes both pacer counters for `rate` (kParkedRate parks the pacer).
void ProgramPacer(DeviceRecord* record, std::uint32_t clock_mhz, std::uint32_t rate);

// Every start: the pacer parked at its slowest setting, then the pacer
// control and the control register as the starts leave them.
void ParkPacer(DeviceRecord* record);

// Whether the kernel driver runs an acquisition on the device; `in_word` is
// what the request carries (the device number's low half, or 0).
bool AcquisitionRunning(DeviceRecord* record, std::uint16_t in_word);

// The highest sampling rate of the board for a single-channel start at
// `gain`, and for a scan (any gains).
std::uint32_t SingleChannelRateLimit(std::uint32_t board_id, std::uint16_t gain);
std::uint32_t ScanRateLimit(std::uint32_t board_id);

// The interrupt-event test of the starts: with events enabled and the
// interrupt event (mask bit 0) asked for, the event count must be a whole,
// non-zero multiple of `per_event` samples.
bool InterruptEventCountAccepted(const DeviceRecord* record, std::uint16_t per_event);

// A synchronous kernel request; false when it failed.
bool KernelRequest(DeviceRecord* record, DWORD code, void* in, DWORD in_size, void* out,
                   DWORD out_size);

// Replaces the record's overlapped block with a fresh one whose event is a
// new manual-reset, non-signalled event; false when no event could be made.
bool PrepareOverlapped(DeviceRecord* record);
// Closes the overlapped block's event, if any.
void CloseOverlappedEvent(DeviceRecord* record);

}  // namespace qel
