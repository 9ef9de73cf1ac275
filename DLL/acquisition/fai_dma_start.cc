// DMA acquisition starts: the pacer starts conversions and the system DMA
// controller moves each result into the kernel driver's DMA buffer; the
// samples are fetched later with FAITransfer.

#include <algorithm>
#include <cstring>

#include "acquisition/acquisition.h"
#include "acquisition/acquisition_refusals.h"
#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "analog/analog_refusals.h"
#include "analog/gain_tables.h"
#include "core/port_access.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace qel {
namespace {

// 2048 and 2050 pass; 2049 is refused as odd and 1024 as too small.
bool DmaCountAccepted(std::uint32_t count) {
  return count != 0 && count % 2 == 0 && count >= kMinDmaCount;
}

// Sends the start record as overlapped I/O on the record's block; the
// kernel driver fills in the status before the request is left pending.
std::uint32_t StartKernelDma(DeviceRecord* record, std::uint16_t start_option, PacerDivisors d) {
  // The sample count comes from the record, so a start must fill in its acquisition fields before
  // calling this function.
  QelDmaStartRecord start{};
  start.events_enabled = record->events_enabled;
  start.event_mask = record->event_mask;
  start.event_count = record->event_count;
  start.trigger_count = 0;
  start.sample_count = record->acq_count;
  start.start_option = start_option;
  start.counter2_divisor = d.d2;
  start.counter1_divisor = d.d1;
  start.status = 0;
  // The block needs its fresh event before the request is sent, because the pending request
  // signals completion through it. Any event left from an earlier acquisition is closed in the
  // same call.
  if (!PrepareOverlapped(record)) return DeviceError(record, ErrEventObject);
  DWORD returned = 0;
  DeviceIoControl(record->kernel_handle, IOCTL_QEL_DMA_START, &start, sizeof(start), &start,
                  sizeof(start), &returned, &record->overlapped);
  return start.status != 0 ? DeviceError(record, start.status) : 0;
}

}  // namespace
}  // namespace qel

// Tests every argument and asks the driver whether it is busy before it changes the acquisition
// fields or the card, so a refused start leaves both as they were. After that the order is fixed:
// record, parked pacer, channel and gain, then the kernel request that carries the divisors.
extern "C" QEL_API std::uint32_t FAIDmaStart(DeviceHandle handle, std::uint16_t start_option,
                                             std::uint32_t rate, std::uint16_t channel,
                                             std::uint16_t gain, std::uint32_t buffer,
                                             std::uint32_t count) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  const std::uint32_t board = r->settings.board_id;
  // Only 0 is refused; the value is kept in the record as given, neither locked nor measured as in
  // FAIIntStart.
  if (buffer == 0) return DeviceError(r, ErrNullBuffer);
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(r);
  if (gain > qel::HighestGainCode(board)) return RefuseGain(r, gain, qel::HighestGainCode(board));
  if (channel >= AdChannelCount(r->settings)) return RefuseInputChannel(r, channel);
  if (!qel::DmaCountAccepted(count)) return RefuseDmaCount(r, count, qel::kMinDmaCount);
  // ComputePacerDivisors divides by the rate, so 0 has to be stopped here.
  if (rate == 0) return DeviceError(r, ErrInvalidParameter);
  // The limit can depend on the gain: on the TRB-622 gain code 1 allows 35000 S/s, so 35001 is
  // refused, while code 0 would allow it up to 100000.
  if (rate > qel::SingleChannelRateLimit(board, gain)) {
    return RefuseRate(r, rate, qel::SingleChannelRateLimit(board, gain), false, gain);
  }
  // Without a trigger count there is nothing the event count must be a multiple of, so it only has
  // to be non-zero, and only when interrupt events are wanted.
  if (r->events_enabled != 0 && (r->event_mask & QEL_EVENT_INTERRUPT) != 0 && r->event_count == 0) {
    return DeviceError(r, ErrEventCount);
  }
  // Must come before the fields below are written, since they still describe the running
  // acquisition.
  if (AcquisitionRunning(r, 0)) return RefuseBusy(r);

  // With a clock of 2 and a rate of 1000, for example, the two divisors multiply to about 2000.
  const qel::PacerDivisors d =
      qel::ComputePacerDivisors(static_cast<std::uint16_t>(r->settings.TimerClock), rate);
  r->acq_kind = qel::kAcqDma;
  r->acq_start_channel = channel;
  r->acq_last_channel = channel;
  r->acq_scan_length = 0;
  r->acq_gain = gain;
  r->acq_buffer = buffer;
  r->acq_count = count;
  r->trigger_count = 0;

  // The pacer runs at its slowest while the channel and gain change; the real divisors go to the
  // driver with the start record.
  ParkPacer(r);
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>(channel));
  OutPortByte(r, qel::kAdGainOffset, static_cast<std::uint8_t>(gain));
  // The high half of the byte is the last channel and the low half the first. A single channel
  // fills both, so channel 5 gives 0x55.
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>((channel << 4) | channel));
  return qel::StartKernelDma(r, start_option, d);
}

// The scan form of FAIDmaStart: gains holds one code per scanned channel, in scan order, and the
// rate is checked against a limit that does not depend on them.
extern "C" QEL_API std::uint32_t FAIDmaScanStart(DeviceHandle handle, std::uint16_t start_option,
                                                 std::uint32_t rate, std::uint16_t num_channels,
                                                 std::uint16_t start_channel, std::uint16_t* gains,
                                                 std::uint32_t buffer, std::uint32_t count) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  const std::uint32_t board = r->settings.board_id;
  const std::uint16_t channels = AdChannelCount(r->settings);
  if (buffer == 0) return DeviceError(r, ErrNullBuffer);
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(r);
  // The gains are read here, so a missing array is refused first.
  if (num_channels != 0 && gains == nullptr) return DeviceError(r, ErrInvalidParameter);
  // All codes are checked before any is written, so a bad one late in the list cannot leave the
  // card half set up.
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    if (gains[i] > qel::HighestGainCode(board)) {
      return RefuseGain(r, gains[i], qel::HighestGainCode(board));
    }
  }
  if (start_channel >= channels) return RefuseInputChannel(r, start_channel);
  if (num_channels > channels) return DeviceError(r, ErrInvalidParameter);
  if (!qel::DmaCountAccepted(count)) return RefuseDmaCount(r, count, qel::kMinDmaCount);
  if (rate == 0) return DeviceError(r, ErrInvalidParameter);
  if (rate > qel::ScanRateLimit(board)) {
    return RefuseRate(r, rate, qel::ScanRateLimit(board), true, 0);
  }
  if (r->events_enabled != 0 && (r->event_mask & QEL_EVENT_INTERRUPT) != 0 && r->event_count == 0) {
    return DeviceError(r, ErrEventCount);
  }
  if (AcquisitionRunning(r, 0)) return RefuseBusy(r);

  // Starting at channel 2 with 3 channels, the last one is 4.
  const auto last = static_cast<std::uint16_t>(start_channel + num_channels - 1);
  const qel::PacerDivisors d =
      qel::ComputePacerDivisors(static_cast<std::uint16_t>(r->settings.TimerClock), rate);
  r->acq_kind = qel::kAcqDma;
  r->acq_start_channel = start_channel;
  r->acq_last_channel = last;
  r->acq_scan_length = num_channels;
  r->acq_buffer = buffer;
  r->acq_count = count;
  r->trigger_count = 0;
  if (num_channels != 0) {
    // The copy is capped at the size of the record's list. The loop that programs the card reads
    // the caller's array instead, so it is not bound by that cap.
    std::memcpy(r->acq_gain_list, gains,
                sizeof(std::uint16_t) * std::min<std::size_t>(num_channels, qel::kMaxScanGains));
  }

  ParkPacer(r);
  // Each channel is selected before its gain is written, so the gain belongs to the channel just
  // chosen. The pauses add up: 16 channels hold the caller for at least about 160 ms.
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>(start_channel + i));
    Sleep(10);
    OutPortByte(r, qel::kAdGainOffset, static_cast<std::uint8_t>(gains[i]));
  }
  // Replaces the single selections of the loop with the scan range, so it has to follow the loop.
  // Channels 2 to 4 give 0x42.
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>((last << 4) | start_channel));
  return qel::StartKernelDma(r, start_option, d);
}
