#include "sim/kernel/acquisition_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vmm/platform.h"
#include "platform/vmm/vwin32.h"
#include "sim/kernel/analog_input_registers.h"
#include "sim/kernel/configured_devices.h"
#include "sim/kernel/device_context.h"

namespace sim {

namespace {

namespace regs = ai_registers;

// The pacer crystal when the configuration does not say (MHz).
constexpr std::uint32_t kDefaultPacerClockMHz = 10;
// Longest wait between two reads of a DMA acquisition's progress: paced by
// the card's pacer the next half point is predicted from the rate, so this
// only bounds a wrong prediction; paced by the trigger input the rate is
// unknown.
constexpr Nanos kPollCapPacer = 20 * kMillisecond;
constexpr Nanos kPollCapExternal = 2 * kMillisecond;
constexpr Nanos kMinPoll = 10 * kMicrosecond;

// The 9x driver's slots, shared by the engines of all devices.
std::mutex slot_mutex;
std::array<const AcquisitionEngine*, qeltrbs::kSlotCount> slot_owners{};

std::optional<std::uint32_t> ClaimSlot(const AcquisitionEngine* engine) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  for (std::uint32_t i = 0; i < slot_owners.size(); ++i) {
    if (slot_owners[i] == nullptr) {
      slot_owners[i] = engine;
      return i;
    }
  }
  return std::nullopt;
}

void ReleaseSlot(std::uint32_t slot) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  slot_owners[slot] = nullptr;
}

constexpr const char* kEventPrefixes[4] = {QEL_EVT_INTERRUPT_PREFIX, QEL_EVT_BUFCHANGE_PREFIX,
                                           QEL_EVT_TERMINATED_PREFIX, QEL_EVT_OVERRUN_PREFIX};

}  // namespace

AcquisitionEngine::AcquisitionEngine(DeviceContext& device) : device_(device) {
  slot_ = ClaimSlot(this);
  for (int i = 0; i < 4; ++i) {
    ring0_events_[i] = vmm::OpenVxDHandleForCallback([this, i] { OnDriverEvent(i); });
  }
}

AcquisitionEngine::~AcquisitionEngine() { Shutdown(); }

void AcquisitionEngine::Out(std::uint32_t offset, std::uint8_t value) {
  device_.machine().bus().OutByte(device_.PortOf(offset), value);
}

std::uint8_t AcquisitionEngine::In(std::uint32_t offset) {
  return device_.machine().bus().InByte(device_.PortOf(offset));
}

std::uint32_t AcquisitionEngine::Send(std::uint32_t code, void* record, std::uint32_t size) {
  return qeltrbs::DeviceIoControl(code, record, size, record, size);
}

std::uint32_t AcquisitionEngine::SendSlot(std::uint32_t code) {
  std::uint32_t slot = *slot_;
  return qeltrbs::DeviceIoControl(code, &slot, sizeof slot, nullptr, 0);
}

bool AcquisitionEngine::Busy() {
  Finalize();
  return state_ == State::kArmed || state_ == State::kRunning;
}

std::uint64_t AcquisitionEngine::Written() const {
  // The 9x driver's position is in the current pass. At the end of a pass it
  // reads the whole count (a one-shot end, a terminal count just reached, or
  // a 64 KB transfer not yet begun, whose controller count reads the same):
  // the pass counted from the notice holds those samples already.
  const std::uint32_t position = last_status_.position;
  return passes_ * count_ + (position >= count_ ? 0 : position);
}

void AcquisitionEngine::SignalNamed(int index) {
  if (user_events_enabled_ != 0 && (user_event_mask_ & (1u << index)) != 0 &&
      named_events_[index] != nullptr) {
    SetEvent(named_events_[index]);
  }
}

void AcquisitionEngine::Update(bool pass_notice) {
  if (!driver_started_) return;
  std::uint32_t slot = *slot_;
  qeltrbs::AcqStatusOutput out{};
  if (qeltrbs::DeviceIoControl(qeltrbs::kAcqStatus, &slot, sizeof slot, &out, sizeof out) == 0) {
    last_status_ = out;
  }
  // Each buffer-change notice of the 9x driver is one half point or one end
  // of a pass (interrupt mode: the full notice says ready half 2; DMA mode:
  // every notice is a terminal count).
  if (pass_notice && (started_dma_ || last_status_.ready_half == 2)) ++passes_;
  const HalfBufferLedger::Progress progress = ledger_.Advance(Written());
  if (progress.completed != 0) SignalNamed(qeltrbs::kBufferChangeHandle);
  if (progress.lost != 0) SignalNamed(qeltrbs::kOverrunHandle);

  // The 9x driver ends a one-shot acquisition in its interrupt handler; its
  // terminated event may still be on its way.
  if (state_ == State::kRunning && last_status_.stopped != 0) {
    state_ = State::kCompleted;
    CancelPoll();
    CompletePending(ERROR_SUCCESS);
    // Given back at once, but outside the driver's event processing that
    // may have brought the news.
    if (finalize_event_ == 0) {
      finalize_event_ = device_.machine().clock().ScheduleIn(0, [this] {
        std::lock_guard<std::recursive_mutex> lock(device_.machine().mutex());
        finalize_event_ = 0;
        Finalize();
      });
    }
  }
}

void AcquisitionEngine::OnDriverEvent(int index) {
  std::lock_guard<std::recursive_mutex> lock(device_.machine().mutex());
  switch (index) {
    case qeltrbs::kBufferChangeHandle:
      // Passed on by the ledger, half by half.
      if (state_ == State::kRunning) Update(/*pass_notice=*/true);
      return;
    case qeltrbs::kOverrunHandle:
      // The 9x driver's own overrun knows whole DMA passes only, and any copy
      // clears it; the ledger counts every half.
      return;
    default:
      SignalNamed(index);
      if (index == qeltrbs::kTerminatedHandle && state_ == State::kRunning) Update();
      return;
  }
}

void AcquisitionEngine::SchedulePoll() {
  CancelPoll();
  if (state_ != State::kRunning || !started_dma_) return;
  const std::uint32_t half = count_ / 2;
  const std::uint32_t position = static_cast<std::uint32_t>(Written() % count_);
  // Samples until the next first-half point: the second half's end comes
  // with the terminal-count interrupt, but the pass after it needs reading.
  const std::uint64_t samples = position < half ? half - position : count_ - position + half;
  const Nanos wait = std::min(std::max((samples + 1) * period_, kMinPoll), poll_cap_);
  poll_event_ = device_.machine().clock().ScheduleIn(wait, [this] {
    std::lock_guard<std::recursive_mutex> lock(device_.machine().mutex());
    poll_event_ = 0;
    Update();
    SchedulePoll();
  });
}

void AcquisitionEngine::CancelPoll() {
  if (poll_event_ != 0) device_.machine().clock().Cancel(poll_event_);
  poll_event_ = 0;
}

void AcquisitionEngine::CompletePending(DWORD error) {
  if (pending_ == nullptr) return;
  std::shared_ptr<platform::PendingIo> pending = std::move(pending_);
  pending_owner_ = nullptr;
  DWORD bytes = 0;
  if (pending_is_read_) {
    const std::uint32_t stored = error == ERROR_SUCCESS ? count_ : last_status_.position;
    bytes = (stored < count_ ? stored : count_) * 2;
  } else {
    bytes = sizeof(QelDmaStartRecord);
  }
  pending->Complete(error, bytes);
}

void AcquisitionEngine::Unmap() {
  if (mapped_buffer_ == 0) return;
  if (vmm::Platform* platform = vmm::Platform::Current()) {
    platform->UnmapClientBuffer(mapped_buffer_);
  }
  mapped_buffer_ = 0;
}

void AcquisitionEngine::Finalize() {
  Update();
  if (state_ != State::kCompleted || !driver_started_) return;
  SendSlot(qeltrbs::kAcqStop);
  driver_started_ = false;
  Unmap();
}

void AcquisitionEngine::End(std::uint32_t request) {
  // The progress as it stands when the card is stopped: what a transfer may
  // still take afterwards.
  Update();
  CancelPoll();
  if (state_ == State::kArmed) {
    ParkCard();
  } else if (state_ == State::kRunning || driver_started_) {
    // Idle first: the terminated event the driver raises for a terminate is
    // then passed on, not taken for the acquisition's own end.
    state_ = State::kIdle;
    SendSlot(request);
    driver_started_ = false;
    Unmap();
  }
  state_ = State::kIdle;
  CompletePending(ERROR_OPERATION_ABORTED);
}

std::uint32_t AcquisitionEngine::CheckCommon(std::uint16_t trigger_count, std::uint32_t count,
                                             std::uint16_t start_option, std::uint16_t d2,
                                             std::uint16_t d1, bool dma) {
  Finalize();
  if (!slot_) return QEL_STATUS_START_FAILED;
  if (state_ == State::kArmed || state_ == State::kRunning) return QEL_STATUS_BUSY;
  const AnalogInputCardRow* card = FindAnalogInputCard(device_.board_id());
  if (card == nullptr) return QEL_STATUS_NOT_SUPPORTED;
  if (count == 0) return QEL_STATUS_BAD_PARAMETER;
  if (!dma) {
    if (trigger_count != 1 && !(card->fifo_block != 0 && trigger_count == card->fifo_block)) {
      return QEL_STATUS_BAD_PARAMETER;
    }
    if (count % trigger_count != 0) return QEL_STATUS_BAD_PARAMETER;
  }
  // A rate generator cannot divide by one (0 stands for 65536).
  if (d2 == 1 || d1 == 1) return QEL_STATUS_BAD_PARAMETER;
  if (start_option != QEL_START_PACER && start_option != QEL_START_EXTERNAL_TRIGGER) {
    return QEL_STATUS_BAD_START_OPTION;
  }
  const std::optional<ConfiguredDevice> config = ReadConfiguredDevice(device_.device());
  irq_ = config && config->interrupt ? *config->interrupt : 0;
  if (irq_ < regs::kLowestLevel || irq_ > regs::kHighestLevel) return QEL_STATUS_BAD_RESOURCE;
  if (dma) {
    dma_channel_ = config && config->dma ? *config->dma : 0;
    if (dma_channel_ != 1 && dma_channel_ != 3) return QEL_STATUS_BAD_RESOURCE;
    if (dma_capacity_ == 0) return QEL_STATUS_NO_DMA_BUFFER;
    if (count > dma_capacity_) return QEL_STATUS_BUFFER_TOO_SMALL;
  }
  pacer_clock_mhz_ = config && config->timer_clock && *config->timer_clock != 0
                         ? *config->timer_clock
                         : kDefaultPacerClockMHz;
  return 0;
}

void AcquisitionEngine::EstimatePeriod(std::uint16_t d2, std::uint16_t d1) {
  const std::uint64_t divide = std::uint64_t{d2 == 0 ? 65536u : d2} * (d1 == 0 ? 65536u : d1);
  period_ = std::max<Nanos>(1, divide * 1000 / pacer_clock_mhz_);
  poll_cap_ = start_option_ == QEL_START_EXTERNAL_TRIGGER ? kPollCapExternal : kPollCapPacer;
}

void AcquisitionEngine::ProgramCard(std::uint16_t d2, std::uint16_t d1, std::uint16_t start_option,
                                    bool dma, bool fifo) {
  // Hold the pacer (keeping counter 0's clock selection) while it is loaded.
  Out(regs::kPacerControl, In(regs::kPacerControl) | regs::kPacerHold);
  Out(regs::kPacerControlWord, regs::kCounter2Mode2LowHigh);
  Out(regs::kPacerControlWord, regs::kCounter1Mode2LowHigh);
  Out(regs::kPacerCounter2, d2 & 0xFF);
  Out(regs::kPacerCounter2, d2 >> 8);
  Out(regs::kPacerCounter1, d1 & 0xFF);
  Out(regs::kPacerCounter1, d1 >> 8);
  if (HasFifo()) Out(regs::kFifoControl, fifo ? regs::kFifoEnable : 0);
  std::uint8_t control = regs::kControlIntEnable;
  control |=
      static_cast<std::uint8_t>((irq_ << regs::kControlLevelShift) & regs::kControlLevelMask);
  if (dma) control |= regs::kControlDmaEnable;
  control |=
      start_option == QEL_START_EXTERNAL_TRIGGER ? regs::kTriggerExternal : regs::kTriggerPacer;
  Out(regs::kControl, control);
}

bool AcquisitionEngine::HasFifo() const {
  const AnalogInputCardRow* card = FindAnalogInputCard(device_.board_id());
  return card != nullptr && card->fifo_block != 0;
}

void AcquisitionEngine::ReleasePacer() {
  Out(regs::kPacerControl, In(regs::kPacerControl) & ~regs::kPacerHold);
}

void AcquisitionEngine::ParkCard() {
  Out(regs::kControl, 0);
  Out(regs::kPacerControl, In(regs::kPacerControl) | regs::kPacerHold);
  if (HasFifo()) Out(regs::kFifoControl, 0);
}

void AcquisitionEngine::Begin(bool dma, std::uint32_t count, std::uint16_t trigger_count,
                              bool cyclic, std::uint16_t start_option, std::uint16_t events_enabled,
                              std::uint16_t event_mask, std::uint16_t event_count) {
  started_dma_ = dma;
  count_ = count;
  trigger_count_ = trigger_count;
  cyclic_ = cyclic;
  start_option_ = start_option;
  user_events_enabled_ = events_enabled;
  user_event_mask_ = event_mask;
  user_event_count_ = event_count;
  last_status_ = {0, 0, 0};
  ledger_.Reset(count);
  passes_ = 0;
  lost_base_ = 0;
}

// A new acquisition starts with none of the last one's events pending.
void AcquisitionEngine::ResetNamedEvents() {
  for (HANDLE event : named_events_) {
    if (event != nullptr) ResetEvent(event);
  }
}

std::uint32_t AcquisitionEngine::SetUpEvents() {
  qeltrbs::EventSetupRecord record{*slot_, 0, 0, device_.board_id(), {}};
  for (int i = 0; i < 4; ++i) record.event_handles[i] = ring0_events_[i];
  return Send(qeltrbs::kEventSetup, &record, sizeof record);
}

std::uint32_t AcquisitionEngine::StartInterrupt(const QelIntStartRecord& record) {
  const std::uint32_t status =
      CheckCommon(record.trigger_count, record.sample_count, record.start_option,
                  record.counter2_divisor, record.counter1_divisor, false);
  if (status != 0) return status;
  const std::uint32_t channels = (record.channel_config != 0) ? 8 : 16;
  if (record.start_channel >= channels || record.last_channel >= channels) {
    return QEL_STATUS_BAD_PARAMETER;
  }
  Begin(false, record.sample_count, record.trigger_count, record.cyclic != 0, record.start_option,
        record.events_enabled, record.event_mask, record.event_count);
  ProgramCard(record.counter2_divisor, record.counter1_divisor, record.start_option, false,
              trigger_count_ != 1);
  state_ = State::kArmed;
  return 0;
}

DWORD AcquisitionEngine::Read(void* buffer, DWORD size,
                              std::shared_ptr<platform::PendingIo> pending, const void* owner) {
  Finalize();
  if (state_ != State::kArmed || started_dma_) return ERROR_NOT_READY;
  // A read that cannot carry the acquisition ends it: the start it belonged
  // to has failed for the caller, and must not leave the device busy.
  auto refuse = [this](DWORD error) {
    ParkCard();
    state_ = State::kIdle;
    return error;
  };
  if (buffer == nullptr || size != count_ * 2 || count_ > 0x7FFFFFFFu) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  // The samples arrive while the caller goes on: only an overlapped read.
  if (pending == nullptr) return refuse(ERROR_INVALID_PARAMETER);
  vmm::Platform* platform = vmm::Platform::Current();
  mapped_buffer_ = platform != nullptr ? platform->MapClientBuffer(buffer, size) : 0;
  if (mapped_buffer_ == 0) return refuse(ERROR_NOACCESS);
  ResetNamedEvents();
  SetUpEvents();
  qeltrbs::IntAcqStartRecord start{};
  start.slot = *slot_;
  start.irq_number = irq_;
  start.samples_per_interrupt = trigger_count_;
  start.sample_count = count_;
  start.base_address = device_.base_address();
  start.cyclic = cyclic_ ? 1 : 0;
  start.event_count = user_event_count_;
  start.buffer_address = mapped_buffer_;
  start.board_id = device_.board_id();
  // Always with events, so that the notices and the end reach this engine;
  // what the application sees is filtered in OnDriverEvent.
  start.events_enabled = 1;
  start.event_type_mask = user_events_enabled_ != 0 ? user_event_mask_ : 0;
  if (Send(qeltrbs::kIntAcqStart, &start, sizeof start) != 0 || start.failure_flag != 0) {
    SendSlot(qeltrbs::kAcqStop);
    Unmap();
    ParkCard();
    state_ = State::kIdle;
    return ERROR_GEN_FAILURE;
  }
  driver_started_ = true;
  state_ = State::kRunning;
  pending_ = std::move(pending);
  pending_owner_ = owner;
  pending_is_read_ = true;
  if (start_option_ == QEL_START_PACER) ReleasePacer();
  return ERROR_IO_PENDING;
}

std::uint32_t AcquisitionEngine::StartDma(const QelDmaStartRecord& record,
                                          std::shared_ptr<platform::PendingIo> pending,
                                          const void* owner, bool* kept_pending) {
  *kept_pending = false;
  const std::uint32_t status = CheckCommon(0, record.sample_count, record.start_option,
                                           record.counter2_divisor, record.counter1_divisor, true);
  if (status != 0) return status;
  Begin(true, record.sample_count, 0, dma_cyclic_, record.start_option, record.events_enabled,
        record.event_mask, record.event_count);
  EstimatePeriod(record.counter2_divisor, record.counter1_divisor);
  ResetNamedEvents();
  ProgramCard(record.counter2_divisor, record.counter1_divisor, record.start_option, true, false);
  SetUpEvents();
  qeltrbs::DmaAcqStartRecord start{};
  start.slot = *slot_;
  start.irq_number = irq_;
  start.dma_channel = static_cast<std::uint16_t>(dma_channel_);
  start.sample_count = count_;
  start.base_address = device_.base_address();
  start.event_count = user_event_count_;
  start.board_id = device_.board_id();
  start.events_enabled = 1;
  start.event_type_mask = user_events_enabled_ != 0 ? user_event_mask_ : 0;
  if (Send(qeltrbs::kDmaAcqStart, &start, sizeof start) != 0 || start.failure_flag != 0) {
    SendSlot(qeltrbs::kAcqStop);
    ParkCard();
    state_ = State::kIdle;
    return QEL_STATUS_START_FAILED;
  }
  driver_started_ = true;
  state_ = State::kRunning;
  if (pending != nullptr) {
    pending_ = std::move(pending);
    pending_owner_ = owner;
    pending_is_read_ = false;
    *kept_pending = true;
  }
  if (start_option_ == QEL_START_PACER) ReleasePacer();
  SchedulePoll();
  return 0;
}

QelAcqStatusRecord AcquisitionEngine::Check() {
  Finalize();
  QelAcqStatusRecord record{};
  switch (state_) {
    case State::kIdle:
      record.value0 = 0;
      break;
    case State::kArmed:
    case State::kRunning:
      record.value0 = 1;
      break;
    case State::kCompleted:
      record.value0 = 2;
      break;
  }
  if (state_ != State::kArmed) {
    record.value1 = static_cast<std::uint32_t>(ledger_.written());
    record.value2 = ledger_.last_completed_half();
    record.value3 = static_cast<std::uint16_t>(ledger_.lost() - lost_base_);
  }
  record.status = 0;
  return record;
}

std::uint32_t AcquisitionEngine::CheckWindow(std::uint32_t first, std::uint32_t last) {
  if (count_ == 0) return QEL_STATUS_NO_ACQUISITION;
  if (first > last || last >= count_) return QEL_STATUS_BAD_WINDOW;
  Update();
  if (ledger_.ReachesLostRemains(first, last)) return QEL_STATUS_OVERWRITTEN;
  ledger_.Take(first, last);
  return 0;
}

DWORD AcquisitionEngine::CopyDmaWindow(std::uint32_t first, std::uint32_t last, void* out,
                                       DWORD out_size, DWORD* returned) {
  *returned = 0;
  if (!slot_ || dma_capacity_ == 0 || !started_dma_) return ERROR_NOT_READY;
  if (out == nullptr || first > last || last >= count_) return ERROR_INVALID_PARAMETER;
  const std::uint32_t n = last - first + 1;
  if (out_size < n * 2) return ERROR_INSUFFICIENT_BUFFER;
  vmm::Platform* platform = vmm::Platform::Current();
  if (platform == nullptr) return ERROR_NOT_READY;
  Update();
  if (ledger_.ReachesLostRemains(first, last)) return QEL_KERNEL_ERROR(QEL_STATUS_OVERWRITTEN);
  // The driver copies from the start of its buffer: straight into `out` for
  // a window from index 0, else through a copy cut at `first`.
  std::unique_ptr<std::uint16_t[]> through;
  void* target = out;
  if (first != 0) {
    through.reset(new std::uint16_t[last + 1]);
    target = through.get();
  }
  const std::uint32_t bytes = (last + 1) * 2;
  const std::uint32_t address = platform->MapClientBuffer(target, bytes);
  if (address == 0) return ERROR_NOT_ENOUGH_MEMORY;
  qeltrbs::DmaDataCopyRecord copy{*slot_, bytes, address};
  const std::uint32_t result = Send(qeltrbs::kDmaDataCopy, &copy, sizeof copy);
  platform->UnmapClientBuffer(address);
  if (result != 0) return ERROR_GEN_FAILURE;
  if (first != 0) std::memcpy(out, through.get() + first, static_cast<std::size_t>(n) * 2);
  ledger_.Take(first, last);
  *returned = n * 2;
  return ERROR_SUCCESS;
}

std::uint32_t AcquisitionEngine::AllocateDmaBuffer(std::uint16_t mode, std::uint32_t samples,
                                                   std::uint32_t* capacity,
                                                   std::uint32_t* address) {
  *capacity = 0;
  *address = 0;
  Finalize();
  if (!slot_) return QEL_STATUS_START_FAILED;
  if (state_ == State::kArmed || state_ == State::kRunning) return QEL_STATUS_BUSY;
  if ((mode & ~QEL_DMA_MODE_CYCLIC) != 0 || samples == 0 || samples > QEL_DMA_MAX_SAMPLES) {
    return QEL_STATUS_BAD_PARAMETER;
  }
  qeltrbs::DmaBufferAllocRecord record{
      *slot_, samples * 2, 0, 0, static_cast<std::uint16_t>(mode & QEL_DMA_MODE_CYCLIC), 0};
  dma_capacity_ = 0;
  dma_address_ = 0;
  if (Send(qeltrbs::kDmaBufferAlloc, &record, sizeof record) != 0 || record.failure_flag != 0) {
    return QEL_STATUS_NO_MEMORY;
  }
  dma_capacity_ = samples;
  dma_address_ = record.address;
  dma_cyclic_ = (mode & QEL_DMA_MODE_CYCLIC) != 0;
  *capacity = dma_capacity_;
  *address = dma_address_;
  return 0;
}

void AcquisitionEngine::FreeDmaBuffer() {
  Finalize();
  if (!slot_) return;
  // The controller must not go on writing into freed memory.
  if (started_dma_ && (state_ == State::kRunning || driver_started_)) End(qeltrbs::kAcqStop);
  if (dma_capacity_ != 0) SendSlot(qeltrbs::kDmaBufferFree);
  dma_capacity_ = 0;
  dma_address_ = 0;
}

void AcquisitionEngine::Stop() {
  Finalize();
  if (!slot_) return;
  End(qeltrbs::kAcqStop);
}

void AcquisitionEngine::Terminate() {
  Finalize();
  if (!slot_) return;
  End(started_dma_ ? qeltrbs::kDmaAcqTerminate : qeltrbs::kIntAcqTerminate);
}

// The application has seen the losses: the count starts again from 0.
void AcquisitionEngine::ClearOverrun() {
  Update();
  lost_base_ = ledger_.lost();
  if (named_events_[qeltrbs::kOverrunHandle] != nullptr) {
    ResetEvent(named_events_[qeltrbs::kOverrunHandle]);
  }
}

void AcquisitionEngine::EnableEvents() {
  const std::string suffix = std::to_string(device_.device() & 0xFFFFFu);
  for (int i = 0; i < 4; ++i) {
    if (named_events_[i] != nullptr) continue;
    const std::string name = std::string(kEventPrefixes[i]) + suffix;
    named_events_[i] = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  }
}

void AcquisitionEngine::CancelFor(const void* owner) {
  if (pending_ == nullptr || pending_owner_ != owner) return;
  Finalize();
  End(qeltrbs::kAcqStop);
}

void AcquisitionEngine::Shutdown() {
  if (finalize_event_ != 0) {
    device_.machine().clock().Cancel(finalize_event_);
    finalize_event_ = 0;
  }
  CancelPoll();
  if (slot_) {
    Finalize();
    End(qeltrbs::kAcqStop);
    if (dma_capacity_ != 0) SendSlot(qeltrbs::kDmaBufferFree);
    dma_capacity_ = 0;
    SendSlot(qeltrbs::kEventRelease);
    ReleaseSlot(*slot_);
    slot_.reset();
  }
  for (std::uint32_t& handle : ring0_events_) {
    if (handle != 0) vmm::_VWIN32_CloseVxDHandle(handle);
    handle = 0;
  }
  for (HANDLE& event : named_events_) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
}

AcquisitionEngine& DeviceContext::acquisition() {
  if (acquisition_ == nullptr) acquisition_ = std::make_shared<AcquisitionEngine>(*this);
  return *acquisition_;
}

void DeviceContext::ShutdownAcquisition() {
  // A shut-down engine has given its slot back: the next open of the device
  // (the machine lives on in the service) starts with a new one.
  if (acquisition_ != nullptr) acquisition_->Shutdown();
  acquisition_.reset();
}

}  // namespace sim
