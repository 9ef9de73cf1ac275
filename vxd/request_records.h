// The records of the driver's requests 1 to 12: little-endian, fixed-width
// fields at fixed offsets, each starting with the slot number. The same
// layout on every build (checked below). Fields marked unused are not
// interpreted by the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qeltrbs {

// Request codes.
inline constexpr std::uint32_t kIntAcqStart = 1;
inline constexpr std::uint32_t kDmaAcqStart = 2;
inline constexpr std::uint32_t kAcqStatus = 3;
inline constexpr std::uint32_t kAcqStop = 4;
inline constexpr std::uint32_t kEventSetup = 5;
inline constexpr std::uint32_t kEventRelease = 6;
inline constexpr std::uint32_t kSlotInUse = 7;
inline constexpr std::uint32_t kDmaBufferAlloc = 8;
inline constexpr std::uint32_t kDmaBufferFree = 9;
inline constexpr std::uint32_t kDmaDataCopy = 10;
inline constexpr std::uint32_t kIntAcqTerminate = 11;
inline constexpr std::uint32_t kDmaAcqTerminate = 12;

// Results.
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorIrqBusy = 1119;
inline constexpr std::uint32_t kUnknownRequest = 0xFFFFFFFF;

// Request 1 input; failure_flag is output (offset 52).
struct IntAcqStartRecord {
  std::uint32_t slot;                   // 0
  std::uint32_t irq_number;             // 4
  std::uint32_t unused_8;               // 8
  std::uint32_t samples_per_interrupt;  // 12
  std::uint32_t sample_count;           // 16
  std::uint32_t base_address;           // 20
  std::uint32_t cyclic;                 // 24
  std::uint32_t event_count;            // 28
  std::uint32_t buffer_address;         // 32: the client's linear address
  std::uint32_t unused_36[3];           // 36, 40, 44
  std::uint32_t board_id;               // 48
  std::uint32_t failure_flag;           // 52 (output)
  std::uint32_t events_enabled;         // 56
  std::uint16_t event_type_mask;        // 60
  std::uint16_t unused_62;
};
static_assert(offsetof(IntAcqStartRecord, buffer_address) == 32);
static_assert(offsetof(IntAcqStartRecord, board_id) == 48);
static_assert(offsetof(IntAcqStartRecord, failure_flag) == 52);
static_assert(offsetof(IntAcqStartRecord, event_type_mask) == 60);
static_assert(sizeof(IntAcqStartRecord) == 64);

// Request 2 input; failure_flag is output (offset 48).
struct DmaAcqStartRecord {
  std::uint32_t slot;             // 0
  std::uint32_t irq_number;       // 4
  std::uint16_t dma_channel;      // 8
  std::uint16_t unused_10;        // 10
  std::uint32_t sample_count;     // 12
  std::uint32_t base_address;     // 16
  std::uint32_t unused_20;        // 20
  std::uint32_t event_count;      // 24
  std::uint32_t unused_28;        // 28
  std::uint32_t unused_32[3];     // 32, 36, 40
  std::uint32_t board_id;         // 44
  std::uint32_t failure_flag;     // 48 (output)
  std::uint32_t events_enabled;   // 52
  std::uint16_t event_type_mask;  // 56
  std::uint16_t unused_58;
};
static_assert(offsetof(DmaAcqStartRecord, sample_count) == 12);
static_assert(offsetof(DmaAcqStartRecord, board_id) == 44);
static_assert(offsetof(DmaAcqStartRecord, failure_flag) == 48);
static_assert(offsetof(DmaAcqStartRecord, event_type_mask) == 56);
static_assert(sizeof(DmaAcqStartRecord) == 60);

// Requests 3, 4, 6, 7, 9, 11, 12 input.
struct SlotRecord {
  std::uint32_t slot;
};

// Request 3 output.
struct AcqStatusOutput {
  std::uint16_t stopped;     // 0: 1 when not running
  std::uint16_t ready_half;  // 2
  std::uint32_t position;    // 4
};
static_assert(sizeof(AcqStatusOutput) == 8);

// Request 5 input. The event handles come in this order; the driver signals
// each for its event kind.
inline constexpr int kInterruptHandle = 0;
inline constexpr int kBufferChangeHandle = 1;
inline constexpr int kTerminatedHandle = 2;
inline constexpr int kOverrunHandle = 3;
struct EventSetupRecord {
  std::uint32_t slot;               // 0
  std::uint32_t irq_number;         // 4
  std::uint32_t second_irq_number;  // 8
  std::uint32_t board_id;           // 12
  std::uint32_t event_handles[4];   // 16: interrupt, buffer change, terminated, overrun
};
static_assert(sizeof(EventSetupRecord) == 32);

// Request 7 output: u16 in-use flag at 0.

// Request 8 input (slot, size, cyclic) and output (address, failure flag).
struct DmaBufferAllocRecord {
  std::uint32_t slot;          // 0
  std::uint32_t size;          // 4: bytes
  std::uint32_t address;       // 8 (output): ring-0 linear address of the buffer
  std::uint32_t failure_flag;  // 12 (output)
  std::uint16_t cyclic;        // 16
  std::uint16_t unused_18;
};
static_assert(offsetof(DmaBufferAllocRecord, cyclic) == 16);
static_assert(sizeof(DmaBufferAllocRecord) == 20);

// Request 10 input.
struct DmaDataCopyRecord {
  std::uint32_t slot;         // 0
  std::uint32_t byte_count;   // 4
  std::uint32_t destination;  // 8: the client's linear address
};
static_assert(sizeof(DmaDataCopyRecord) == 12);

}  // namespace qeltrbs
