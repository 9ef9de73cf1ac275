// The per-device record: the handle an application holds is its address.
// One record per open device number, shared by every open of that number.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/device_settings.h"
#include "qeltrbs.h"

namespace qel {

inline constexpr int kCounters = 3;
inline constexpr int kMaxScanGains = 32;

// Indices of the record's event handles.
inline constexpr int kEventInterrupt = 0;
inline constexpr int kEventBufChange = 1;
inline constexpr int kEventTerminated = 2;
inline constexpr int kEventOverrun = 3;

struct DeviceRecord {
  DeviceRecord* next;  // next record in DeviceList
  std::uint32_t device_number;
  HGLOBAL memory_handle;          // the global block holding this record
  std::uint16_t reference_count;  // successful opens not yet closed
  HANDLE kernel_handle;           // INVALID_HANDLE_VALUE when the open failed
  DeviceSettings settings;

  std::uint16_t ConvDelayCount;  // delay reads after a conversion (analog input)
  std::uint16_t DoShadow[6];     // last value written to each digital output port

  // Counter bookkeeping, per counter.
  std::uint16_t event_overflow[kCounters];
  std::uint16_t freq_overflow[kCounters];
  std::uint16_t event_last_value[kCounters];
  std::uint16_t freq_last_value[kCounters];
  std::uint32_t freq_start_tick[kCounters];
  std::uint32_t freq_previous_count[kCounters];
  std::uint32_t event_accumulated[kCounters];
  std::uint16_t first_read[kCounters];

  // Background acquisition.
  std::uint16_t acq_kind;  // 57 interrupt-driven, 59 DMA
  std::uint16_t acq_start_channel;
  std::uint16_t acq_last_channel;
  std::uint16_t acq_scan_length;  // 0 for a single channel
  std::uint16_t acq_gain;
  std::uint16_t acq_gain_list[kMaxScanGains];
  std::uintptr_t acq_buffer;  // locked caller buffer (interrupt) or the caller's DMA buffer value
  std::uint32_t acq_count;
  std::uint16_t trigger_count;  // 1 or 512 after an interrupt start, 0 after a DMA start
  OVERLAPPED overlapped;

  // Events.
  std::uint16_t events_enabled;
  std::uint16_t event_mask;
  std::uint16_t event_count;
  HANDLE event_handles[4];  // interrupt, buffer change, terminated, overrun
  std::uint16_t terminated;
};

// The record behind a handle; null for a null handle.
inline DeviceRecord* RecordFromHandle(DeviceHandle handle) {
  return reinterpret_cast<DeviceRecord*>(handle);
}

// A failure on a device: ((device number + 1) << 12) + code.
inline std::uint32_t ComposeDeviceError(std::uint32_t device_number, std::uint32_t code) {
  return ((device_number + 1u) << 12) + code;
}
// Records `result` as the calling thread's last failure, without words for
// its cause (core/refusal.h has the failures with words); returns it.
std::uint32_t NoteFailure(std::uint32_t result);
inline std::uint32_t DeviceError(const DeviceRecord* record, std::uint32_t code) {
  return NoteFailure(ComposeDeviceError(record->device_number, code));
}

}  // namespace qel
