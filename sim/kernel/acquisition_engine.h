// The acquisition engine of one device of the cards' kernel driver: it runs
// the interrupt and DMA acquisitions of the analog input cards through the
// 9x driver QELTRBS, acting as that driver's client. It
//  - claims one of the 9x driver's sixteen slots for the device;
//  - programs the pacer from the start record's divisors and the card's
//    control register (interrupt level, DMA, trigger source), then starts the
//    9x driver's acquisition on the caller's buffer (interrupt mode, from the
//    read) or on its own DMA buffer, and releases the pacer;
//  - hands the 9x driver four ring-0 events of its own, so that it learns at
//    once when an acquisition ends, and passes each event on to the named
//    events "QEL_EVT_*" + device number when the application asked for it;
//  - completes the pending read (or DMA start) when the acquisition ends, and
//    maps check, transfer, stop, terminate and clear-overrun onto the 9x
//    driver's requests;
//  - keeps the ledger of the buffer's halves (half_buffer_ledger.h): which
//    are complete, which the application took with a transfer, which the
//    card wrote over first. It learns the card's progress from the 9x
//    driver's notices (half and full in interrupt mode, terminal count in DMA
//    mode) and, in DMA mode, from a timer that reads the controller's
//    remaining count, since the DMA controller cannot interrupt at the half
//    point. The buffer-change event follows every half that becomes
//    complete, the overrun event every half lost.
// What the requests accept and return is documented with the control codes
// (qeltrbs_kernel.h).
//
// Every member runs under the machine lock: requests take it, the 9x driver's
// event callbacks come with it held.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/kernel_device.h"
#include "qeltrbs_kernel.h"
#include "sim/clock.h"
#include "sim/kernel/half_buffer_ledger.h"
#include "vxd/qeltrbs.h"

namespace sim {

class DeviceContext;

class AcquisitionEngine {
 public:
  explicit AcquisitionEngine(DeviceContext& device);
  ~AcquisitionEngine();
  AcquisitionEngine(const AcquisitionEngine&) = delete;
  AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

  // Whether an acquisition is running (or armed, waiting for its read).
  bool Busy();

  // The interrupt start: checks and programs the card; returns the record's
  // status. The acquisition runs from the read.
  std::uint32_t StartInterrupt(const QelIntStartRecord& record);
  // The read that carries the samples of an armed interrupt acquisition.
  // `owner` identifies the handle (its pending I/O is cancelled with it).
  DWORD Read(void* buffer, DWORD size, std::shared_ptr<platform::PendingIo> pending,
             const void* owner);

  // The DMA start; `pending` (null when issued synchronously) is kept until
  // the acquisition ends when the start succeeds. Returns the status.
  std::uint32_t StartDma(const QelDmaStartRecord& record,
                         std::shared_ptr<platform::PendingIo> pending, const void* owner,
                         bool* kept_pending);

  QelAcqStatusRecord Check();

  // Interrupt mode: the status of a transfer window (the application then
  // reads its buffer). DMA mode: copies samples first to last of the DMA
  // buffer to the start of `out`; a refusal of the kernel driver's own comes
  // back as QEL_KERNEL_ERROR(status). Both count the window as the
  // application's copy of each half whose last sample it reaches.
  bool LastStartWasDma() const { return started_dma_; }
  std::uint32_t CheckWindow(std::uint32_t first, std::uint32_t last);
  DWORD CopyDmaWindow(std::uint32_t first, std::uint32_t last, void* out, DWORD out_size,
                      DWORD* returned);

  // Allocation: mode word and size in samples; results as documented.
  std::uint32_t AllocateDmaBuffer(std::uint16_t mode, std::uint32_t samples,
                                  std::uint32_t* capacity, std::uint32_t* address);
  void FreeDmaBuffer();

  void Stop();
  void Terminate();
  void ClearOverrun();
  // Creates the device's four named events (once; later calls keep them).
  void EnableEvents();

  // The handle `owner` goes: an acquisition whose read or start it issued is
  // stopped and its pending I/O completes with ERROR_OPERATION_ABORTED.
  void CancelFor(const void* owner);
  // The last handle closed or the machine goes: stops everything, frees the
  // DMA buffer and gives the 9x driver's slot and event handles back.
  void Shutdown();

 private:
  enum class State { kIdle, kArmed, kRunning, kCompleted };

  std::uint32_t CheckCommon(std::uint16_t trigger_count, std::uint32_t count,
                            std::uint16_t start_option, std::uint16_t d2, std::uint16_t d1,
                            bool dma);
  // The time between two conversions the divisors give, from the configured
  // pacer clock (an estimate: the crystal is the card's jumper).
  void EstimatePeriod(std::uint16_t d2, std::uint16_t d1);
  void ProgramCard(std::uint16_t d2, std::uint16_t d1, std::uint16_t start_option, bool dma,
                   bool fifo);
  void ReleasePacer();
  void ParkCard();
  bool HasFifo() const;
  // Records what a start asked for (the acquisition's kind, count, events).
  void Begin(bool dma, std::uint32_t count, std::uint16_t trigger_count, bool cyclic,
             std::uint16_t start_option, std::uint16_t events_enabled, std::uint16_t event_mask,
             std::uint16_t event_count);
  void ResetNamedEvents();
  void SignalNamed(int index);
  std::uint32_t SetUpEvents();
  // Reads the 9x driver's status of a started acquisition into last_status_,
  // brings the ledger up to date (signalling completed and lost halves) and
  // notices an acquisition that ended by itself. `pass_notice`: called for
  // the 9x driver's buffer-change notice, which may end a pass.
  void Update(bool pass_notice = false);
  // Samples stored since the start, from the passes counted and the 9x
  // driver's position in the current one.
  std::uint64_t Written() const;
  void OnDriverEvent(int index);
  // DMA mode: the timer that reads the controller's progress, armed for
  // about when the next half should be complete.
  void SchedulePoll();
  void CancelPoll();
  // Brings an acquisition the 9x driver ended by itself to rest: stops it in
  // the driver (unlocking the caller's buffer, releasing line and channel).
  void Finalize();
  // Ends a running or armed acquisition by `request` (stop or terminate).
  void End(std::uint32_t request);
  void CompletePending(DWORD error);
  void Unmap();
  std::uint32_t Send(std::uint32_t code, void* record, std::uint32_t size);
  std::uint32_t SendSlot(std::uint32_t code);
  void Out(std::uint32_t offset, std::uint8_t value);
  std::uint8_t In(std::uint32_t offset);

  DeviceContext& device_;
  std::optional<std::uint32_t> slot_;
  std::array<std::uint32_t, 4> ring0_events_{};  // ours, handed to the 9x driver
  std::array<HANDLE, 4> named_events_{};         // "QEL_EVT_*" + device number

  State state_ = State::kIdle;
  bool started_dma_ = false;     // kind of the last start
  bool driver_started_ = false;  // the 9x driver's slot holds an acquisition
  std::uint32_t count_ = 0;      // samples of the last start
  std::uint16_t trigger_count_ = 1;
  std::uint16_t start_option_ = 0;
  bool cyclic_ = false;
  std::uint32_t irq_ = 0;
  std::uint32_t dma_channel_ = 0;
  std::uint32_t pacer_clock_mhz_ = 10;
  std::uint16_t user_events_enabled_ = 0;
  std::uint16_t user_event_mask_ = 0;
  std::uint16_t user_event_count_ = 0;
  std::uint32_t mapped_buffer_ = 0;  // linear address of the caller's buffer
  std::uint32_t dma_capacity_ = 0;   // samples; 0 without a DMA buffer
  std::uint32_t dma_address_ = 0;
  bool dma_cyclic_ = false;
  qeltrbs::AcqStatusOutput last_status_{1, 0, 0};
  HalfBufferLedger ledger_;
  std::uint64_t passes_ = 0;     // full passes the 9x driver announced
  std::uint64_t lost_base_ = 0;  // ledger_.lost() at the last clear-overrun
  Nanos period_ = 0;             // estimated time between conversions
  Nanos poll_cap_ = 0;           // longest wait between two reads of the progress
  sim::EventId poll_event_ = 0;
  sim::EventId finalize_event_ = 0;  // a Finalize scheduled on the machine clock
  std::shared_ptr<platform::PendingIo> pending_;
  const void* pending_owner_ = nullptr;
  bool pending_is_read_ = false;  // else the DMA start
};

}  // namespace sim
