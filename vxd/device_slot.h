// The driver's data: sixteen device slots, one per card a client drives, and
// the scratch word of the DMA buffer allocation. Zero when the driver is
// loaded; never cleared as a whole afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "vxd/qeltrbs.h"

namespace qeltrbs {

// Acquisition modes.
inline constexpr std::uint16_t kModeInterrupt = 56;
inline constexpr std::uint16_t kModeDma = 57;

// Pending-event bits. The handles sit in the slot in the order of request
// 5's record (kInterruptHandle to kOverrunHandle, request_records.h).
inline constexpr std::uint16_t kEventInterrupt = 0x1;
inline constexpr std::uint16_t kEventBufferChange = 0x2;
inline constexpr std::uint16_t kEventTerminated = 0x4;
inline constexpr std::uint16_t kEventOverrun = 0x8;

// Event type mask bit 0: the client wants the interrupt event.
inline constexpr std::uint16_t kWantInterruptEvent = 0x1;

struct DeviceSlot {
  std::uint32_t board_id;
  std::uint32_t irq_number;
  std::uint32_t second_irq_number;  // TRB-640
  std::uint32_t irq_handle;         // 0 when none is hooked
  std::uint32_t second_irq_handle;  // TRB-640
  std::uint16_t acquisition_mode;   // kModeInterrupt or kModeDma
  std::uint32_t sample_count;
  std::uint32_t samples_per_interrupt;  // 1, or a FIFO block per interrupt
  std::uint32_t base_address;
  std::uint32_t cyclic;
  std::uint32_t events_enabled;
  std::uint32_t running;
  std::uint32_t event_count;
  std::uint32_t event_handles[4];  // ring-0 handles: interrupt, buffer change, terminated, overrun
  std::uint32_t buffer_address;    // ring-0 address of the locked caller buffer
  std::uint16_t event_type_mask;
  std::uint16_t pending_events;  // set by handlers, taken by EventSignaller
  std::uint16_t in_use;
  std::uint16_t dma_buffer_full;
  std::uint16_t ready_half;  // 1 first half filled, 2 whole buffer
  std::uint32_t position;    // samples stored in the current pass
  std::uint16_t dma_channel;
  std::uint32_t dma_handle;
  std::uint32_t dma_buffer_address;  // ring-0 linear address
  std::uint32_t dma_buffer_size;     // bytes, as the client asked
  // Bytes one pass moves: the start's sample count x 2, at most the buffer.
  std::uint32_t dma_transfer_size;
  std::uint32_t dma_buffer_id;
  std::uint32_t dma_buffer_physical;
  // Kept so that the buffer is freed by what the page allocator gave for it,
  // and the channel is given back once per virtualization.
  std::uint32_t dma_memory_handle;
  std::uint16_t dma_channel_held;
};

struct DriverData {
  std::array<DeviceSlot, kSlotCount> slots;
  // Memory handle of the last DMA buffer allocation.
  std::uint32_t last_memory_handle;
};

// The driver's data (one image per process).
DriverData& Data();
// What loading a fresh image of the driver gives: all zero.
void ResetDriverData();

// The slot a request names when it uses the number as given: null above 15.
DeviceSlot* SlotAsGiven(std::uint32_t slot_number);
// The slot a request names when it keeps the low four bits of the number.
DeviceSlot& SlotLowBits(std::uint32_t slot_number);

// Pending events are raised by interrupt handlers and taken by
// EventSignaller; both go through these so that no bit is lost between them.
inline void RaisePendingEvents(DeviceSlot& slot, std::uint16_t bits) {
  std::atomic_ref<std::uint16_t>(slot.pending_events).fetch_or(bits);
}
inline void ReplacePendingEvents(DeviceSlot& slot, std::uint16_t bits) {
  std::atomic_ref<std::uint16_t>(slot.pending_events).store(bits);
}
inline std::uint16_t TakePendingEvents(DeviceSlot& slot) {
  return std::atomic_ref<std::uint16_t>(slot.pending_events).exchange(0);
}

}  // namespace qeltrbs
