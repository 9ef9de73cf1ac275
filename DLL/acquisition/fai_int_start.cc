// Interrupt-driven acquisition starts: the card's pacer starts conversions,
// the card interrupts per sample (or per 512 from the TRB-623's FIFO), and
// the kernel driver stores the samples in the caller's locked buffer through
// an overlapped read.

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

// Trigger count: 1 everywhere, 512 only with the TRB-623's FIFO.
bool TriggerCountAccepted(std::uint32_t board_id, std::uint16_t trigger_count) {
  if (trigger_count == kTriggerPerSample) return true;
  return trigger_count == kTriggerHalfFifo && board_id == kBoardTrb623;
}

// With trigger count 512, a count of 1024 passes and 700 does not. Zero needs its own test because
// it is also a multiple of 512.
bool CountAccepted(std::uint16_t trigger_count, std::uint32_t count) {
  if (trigger_count == kTriggerHalfFifo && count % kTriggerHalfFifo != 0) return false;
  if (count == 0) return false;
  return trigger_count <= count;
}

// Sends the start record, makes the overlapped event and posts the read
// that carries the samples.
std::uint32_t StartKernelAcquisition(DeviceRecord* record, std::uint16_t start_option,
                                     std::uint16_t cyclic, std::uint16_t trigger_count,
                                     PacerDivisors d) {
  // Everything but the options and divisors is taken from the record, so both starts must have
  // stored their count and channels by now.
  QelIntStartRecord start{};
  start.events_enabled = record->events_enabled;
  start.event_mask = record->event_mask;
  start.event_count = record->event_count;
  start.trigger_count = trigger_count;
  start.sample_count = record->acq_count;
  start.start_option = start_option;
  start.cyclic = cyclic;
  start.counter2_divisor = d.d2;
  start.counter1_divisor = d.d1;
  start.status = 0;
  start.start_channel = record->acq_start_channel;
  start.last_channel = record->acq_last_channel;
  start.channel_config = record->settings.ChanConfig;
  // The same record goes in and comes back, and the driver's answer is read from its status field.
  KernelRequest(record, IOCTL_QEL_INT_START, &start, sizeof(start), &start, sizeof(start));
  if (start.status != 0) return DeviceError(record, start.status);

  // Made only once the driver has accepted the start, and before the read, which signals its
  // completion through this event.
  if (!PrepareOverlapped(record)) return DeviceError(record, ErrEventObject);
  DWORD read = 0;
  // By now acq_buffer holds the locked address, not the handle the caller passed.
  void* buffer = reinterpret_cast<void*>(record->acq_buffer);
  // Samples take two bytes each, so 1000 samples ask for 2000 bytes. The read normally stays
  // pending while the samples come in.
  if (ReadFile(record->kernel_handle, buffer, record->acq_count * 2, &read, &record->overlapped)) {
    return 0;
  }
  // ERROR_IO_PENDING is the usual good outcome. GetLastError must directly follow the read, before
  // another call can replace its value.
  return GetLastError() == ERROR_IO_PENDING ? 0 : DeviceError(record, ErrReadRequest);
}

// The 32-bit value is widened to pointer size before it becomes a handle, so the cast is also well
// formed in a 64-bit build.
HGLOBAL BlockOf(std::uint32_t buffer_handle) {
  return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(buffer_handle));
}

// The locked address of the caller's buffer handle, 0 when it is no block.
std::uintptr_t LockBuffer(std::uint32_t buffer_handle) {
  // GlobalLock counts its locks, so a start that gives up after this must call GlobalUnlock. A
  // successful start leaves the block locked, because the driver keeps writing to it after the
  // call returns.
  return reinterpret_cast<std::uintptr_t>(GlobalLock(BlockOf(buffer_handle)));
}

// The kernel driver stores count samples of two bytes into the block: one
// that holds fewer is refused before the card is touched (and unlocked
// again), instead of being written past its end.
bool BlockHolds(std::uint32_t buffer_handle, std::uint32_t count) {
  // The product is worked out in 64 bits: a count of 0x80000000 doubled in 32 bits would wrap to 0
  // and fit any block.
  return GlobalSize(BlockOf(buffer_handle)) >= std::uint64_t{count} * 2;
}

}  // namespace
}  // namespace qel

// Checks the arguments, then the driver's state, then the buffer, and only afterwards fills the
// record and sets up the card. The buffer comes last among the checks because its lock has to be
// undone on refusal.
extern "C" QEL_API std::uint32_t FAIIntStart(DeviceHandle handle, std::uint16_t start_option,
                                             std::uint32_t rate, std::uint16_t channel,
                                             std::uint16_t gain, std::uint32_t buffer,
                                             std::uint32_t count, std::uint16_t cyclic,
                                             std::uint16_t trigger_count) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  const std::uint32_t board = r->settings.board_id;
  if (buffer == 0) return DeviceError(r, ErrNullBuffer);
  // Settled early because CountAccepted, the event count test and their refusal texts rely on a
  // trigger count of 1 or 512.
  if (!qel::TriggerCountAccepted(board, trigger_count)) return RefuseTriggerCount(r, trigger_count);
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(r);
  if (gain > qel::HighestGainCode(board)) return RefuseGain(r, gain, qel::HighestGainCode(board));
  if (channel >= AdChannelCount(r->settings)) return RefuseInputChannel(r, channel);
  if (!qel::CountAccepted(trigger_count, count)) {
    return RefuseInterruptCount(r, trigger_count, count);
  }
  // A rate of 0 has no pacer setting: refused before any divisor is worked out.
  if (rate == 0) return DeviceError(r, ErrInvalidParameter);
  // On the TRB-622 gain code 3 allows only 770 S/s, so a rate that is fine at code 0 can be
  // refused here.
  if (rate > qel::SingleChannelRateLimit(board, gain)) {
    return RefuseRate(r, rate, qel::SingleChannelRateLimit(board, gain), false, gain);
  }
  // With trigger count 512, an event count of 1024 passes and 700 is refused; with 1, every
  // non-zero count passes. The test is skipped unless interrupt events are enabled and asked for.
  if (!InterruptEventCountAccepted(r, trigger_count)) return DeviceError(r, ErrEventCount);
  if (AcquisitionRunning(r, static_cast<std::uint16_t>(r->device_number))) return RefuseBusy(r);

  // A value that is no memory block locks to nothing: refused before the
  // card is touched, instead of a read into nowhere after it was set up.
  const std::uintptr_t locked = qel::LockBuffer(buffer);
  if (locked == 0) return DeviceError(r, ErrNullBuffer);
  if (!qel::BlockHolds(buffer, count)) {
    // Gives back the lock just taken, so the caller's block is left as it was found.
    GlobalUnlock(qel::BlockOf(buffer));
    return RefuseSmallBuffer(r, count);
  }
  const qel::PacerDivisors d =
      qel::ComputePacerDivisors(static_cast<std::uint16_t>(r->settings.TimerClock), rate);
  r->acq_kind = qel::kAcqInterrupt;
  // Stores the address from GlobalLock, which StartKernelAcquisition later hands to ReadFile; the
  // DMA starts store the caller's value here instead.
  r->acq_buffer = locked;
  r->acq_count = count;
  r->acq_gain = gain;
  r->acq_scan_length = 0;
  r->acq_start_channel = channel;
  r->acq_last_channel = channel;
  r->trigger_count = trigger_count;

  // The pacer is slowed before the channel and gain change, and the divisors for the wanted rate
  // reach the driver only with the start record.
  ParkPacer(r);
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>(channel));
  OutPortByte(r, qel::kAdGainOffset, static_cast<std::uint8_t>(gain));
  // First and last channel are the same, so channel 3 gives 0x33.
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>((channel << 4) | channel));
  Sleep(30);  // the input settles on the new channel and gain
  return qel::StartKernelAcquisition(r, start_option, cyclic, trigger_count, d);
}

// The scan form of FAIIntStart. A scan may run past the highest channel and go on at channel 0,
// and gains follows the scan order rather than the channel numbers.
extern "C" QEL_API std::uint32_t FAIIntScanStart(DeviceHandle handle, std::uint16_t start_option,
                                                 std::uint32_t rate, std::uint16_t num_channels,
                                                 std::uint16_t start_channel, std::uint16_t* gains,
                                                 std::uint32_t buffer, std::uint32_t count,
                                                 std::uint16_t cyclic,
                                                 std::uint16_t trigger_count) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  const std::uint32_t board = r->settings.board_id;
  const std::uint16_t channels = AdChannelCount(r->settings);
  if (buffer == 0) return DeviceError(r, ErrNullBuffer);
  if (!qel::TriggerCountAccepted(board, trigger_count)) return RefuseTriggerCount(r, trigger_count);
  // Start and length are tested separately, not their sum: with 16 channels, starting at 14 with 4
  // channels is accepted and wraps round. The test also ensures that channels is not 0 for the
  // remainder taken further down.
  if (start_channel >= channels || num_channels > channels) {
    return DeviceError(r, ErrInvalidChannel);
  }
  if (!qel::IsAnalogInputBoard(board)) return RefuseNoAnalogInput(r);
  // At least one channel is needed, since the last channel is worked out from the length minus
  // one.
  if (num_channels == 0 || gains == nullptr) return DeviceError(r, ErrInvalidParameter);
  // Every code is checked before the buffer is locked or the card touched, so the refusal has
  // nothing to undo.
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    if (gains[i] > qel::HighestGainCode(board)) {
      return RefuseGain(r, gains[i], qel::HighestGainCode(board));
    }
  }
  if (!qel::CountAccepted(trigger_count, count)) {
    return RefuseInterruptCount(r, trigger_count, count);
  }
  if (rate == 0) return DeviceError(r, ErrInvalidParameter);
  // One limit covers all gains, 30000 S/s for the TRB-620 and 100000 for the other cards.
  if (rate > qel::ScanRateLimit(board)) {
    return RefuseRate(r, rate, qel::ScanRateLimit(board), true, 0);
  }
  if (!InterruptEventCountAccepted(r, trigger_count)) return DeviceError(r, ErrEventCount);
  if (AcquisitionRunning(r, 0)) return RefuseBusy(r);

  // From here a refusal has to unlock the block again, as the size test does.
  const std::uintptr_t locked = qel::LockBuffer(buffer);
  if (locked == 0) return DeviceError(r, ErrNullBuffer);
  if (!qel::BlockHolds(buffer, count)) {
    GlobalUnlock(qel::BlockOf(buffer));
    return RefuseSmallBuffer(r, count);
  }
  const qel::PacerDivisors d =
      qel::ComputePacerDivisors(static_cast<std::uint16_t>(r->settings.TimerClock), rate);
  ParkPacer(r);
  std::uint16_t channel = start_channel;
  for (std::uint16_t i = 0; i < num_channels; ++i) {
    // Starting at 14 with 4 of 16 channels visits 14, 15, 0 and 1, so gains[2] goes to channel 0.
    if (channel > channels - 1) channel = 0;
    OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>(channel));
    OutPortByte(r, qel::kAdGainOffset, static_cast<std::uint8_t>(gains[i]));
    // Waits after each channel and gain, so a 16-channel scan holds the caller for at least about
    // 48 ms.
    Sleep(3);
    ++channel;
  }
  // Wraps the same way as the loop: (14 + 4 - 1) % 16 is 1, and the range byte below becomes 0x1E,
  // last channel high and first channel low.
  const auto last = static_cast<std::uint16_t>((start_channel + num_channels - 1) % channels);
  OutPortByte(r, qel::kAdMuxScanOffset, static_cast<std::uint8_t>((last << 4) | start_channel));

  // The fields may be set after the card here, but they must be complete before
  // StartKernelAcquisition, which reads the buffer, count and channels from them.
  r->acq_kind = qel::kAcqInterrupt;
  r->acq_buffer = locked;
  r->acq_count = count;
  r->acq_scan_length = num_channels;
  r->acq_start_channel = start_channel;
  r->acq_last_channel = last;
  r->trigger_count = trigger_count;
  // Keeps no more codes than the record's list can hold; the card has already received all of them
  // from the caller's array.
  std::memcpy(r->acq_gain_list, gains,
              sizeof(std::uint16_t) * std::min<std::size_t>(num_channels, qel::kMaxScanGains));
  return qel::StartKernelAcquisition(r, start_option, cyclic, trigger_count, d);
}
