#include "sim/kernel/acquisition_engine.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vmm/platform.h"
#include "platform/vmm/vwin32.h"
#include "sim/cards/analog_input_card.h"
#include "sim/cards/trb623.h"
#include "sim/kernel/device_context.h"
#include "sim/scenario/configured_devices.h"
#include "vxd/device_slot.h"
#include "vxd/qeltrbs.h"

namespace sim {

namespace {

// The pacer of the analog input cards: 8254 counters 1 and 2 at offsets 13
// and 14, its control word at 15. Counter 1 divides the crystal, counter 2
// divides counter 1's output; both run as rate generators (mode 2), loaded
// low byte then high byte.
constexpr std::uint32_t kPacerCounter1Offset = kAdTimerOffset + 1;     // 13
constexpr std::uint32_t kPacerCounter2Offset = kAdTimerOffset + 2;     // 14
constexpr std::uint32_t kPacerControlWordOffset = kAdTimerOffset + 3;  // 15
constexpr std::uint8_t kCounter2Mode2LowHigh = 0xB4;
constexpr std::uint8_t kCounter1Mode2LowHigh = 0x74;

constexpr std::uint32_t kTrb623 = 177;
constexpr std::uint16_t kFifoTriggerCount = 512;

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

bool AnalogInputBoard(std::uint32_t board_id) {
  return board_id == 55 || board_id == 109 || board_id == 110 || board_id == 177;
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

void AcquisitionEngine::QueryStatus() {
  if (!driver_started_) return;
  std::uint32_t slot = *slot_;
  qeltrbs::AcqStatusOutput out{};
  if (qeltrbs::DeviceIoControl(qeltrbs::kAcqStatus, &slot, sizeof slot, &out, sizeof out) == 0) {
    last_status_ = out;
  }
  // The 9x driver ends a one-shot acquisition in its interrupt handler; its
  // terminated event may still be on its way.
  if (state_ == State::kRunning && last_status_.stopped != 0) {
    state_ = State::kCompleted;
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
  if (index == qeltrbs::kOverrunHandle) overrun_ = true;
  if (user_events_enabled_ != 0 && (user_event_mask_ & (1u << index)) != 0 &&
      named_events_[index] != nullptr) {
    SetEvent(named_events_[index]);
  }
  if (index == qeltrbs::kTerminatedHandle && state_ == State::kRunning) QueryStatus();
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
  QueryStatus();
  if (state_ != State::kCompleted || !driver_started_) return;
  SendSlot(qeltrbs::kAcqStop);
  driver_started_ = false;
  Unmap();
}

void AcquisitionEngine::End(std::uint32_t request) {
  QueryStatus();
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
  if (!AnalogInputBoard(device_.board_id())) return QEL_STATUS_NOT_SUPPORTED;
  if (count == 0) return QEL_STATUS_BAD_PARAMETER;
  if (!dma) {
    const bool fifo_allowed = device_.board_id() == kTrb623;
    if (trigger_count != 1 && !(trigger_count == kFifoTriggerCount && fifo_allowed)) {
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
  if (irq_ < 2 || irq_ > 7) return QEL_STATUS_BAD_RESOURCE;
  if (dma) {
    dma_channel_ = config && config->dma ? *config->dma : 0;
    if (dma_channel_ != 1 && dma_channel_ != 3) return QEL_STATUS_BAD_RESOURCE;
    if (dma_capacity_ == 0) return QEL_STATUS_NO_DMA_BUFFER;
    if (count > dma_capacity_) return QEL_STATUS_BUFFER_TOO_SMALL;
  }
  return 0;
}

void AcquisitionEngine::ProgramCard(std::uint16_t d2, std::uint16_t d1, std::uint16_t start_option,
                                    bool dma, bool fifo) {
  // Hold the pacer (keeping counter 0's clock selection) while it is loaded.
  Out(kAdPacerControlOffset, In(kAdPacerControlOffset) | kAdPacerHold);
  Out(kPacerControlWordOffset, kCounter2Mode2LowHigh);
  Out(kPacerControlWordOffset, kCounter1Mode2LowHigh);
  Out(kPacerCounter2Offset, d2 & 0xFF);
  Out(kPacerCounter2Offset, d2 >> 8);
  Out(kPacerCounter1Offset, d1 & 0xFF);
  Out(kPacerCounter1Offset, d1 >> 8);
  if (device_.board_id() == kTrb623) {
    Out(kTrb623FifoControlOffset, fifo ? kTrb623FifoEnable : 0);
  }
  std::uint8_t control = kAdControlIntEnable;
  control |= static_cast<std::uint8_t>((irq_ << kAdControlLevelShift) & kAdControlLevelMask);
  if (dma) control |= kAdControlDmaEnable;
  control |= start_option == QEL_START_EXTERNAL_TRIGGER ? kAdTriggerExternal : kAdTriggerPacer;
  Out(kAdControlOffset, control);
}

void AcquisitionEngine::ReleasePacer() {
  Out(kAdPacerControlOffset, In(kAdPacerControlOffset) & ~kAdPacerHold);
}

void AcquisitionEngine::ParkCard() {
  Out(kAdControlOffset, 0);
  Out(kAdPacerControlOffset, In(kAdPacerControlOffset) | kAdPacerHold);
  if (device_.board_id() == kTrb623) Out(kTrb623FifoControlOffset, 0);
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
  overrun_ = false;
  last_status_ = {0, 0, 0};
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
              trigger_count_ == kFifoTriggerCount);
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
  // Always with events, so that the end reaches this engine; what the
  // application sees is filtered in OnDriverEvent.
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
    record.value1 = last_status_.position;
    record.value2 = last_status_.ready_half;
  }
  record.value3 = overrun_ ? 1 : 0;
  record.status = 0;
  return record;
}

std::uint32_t AcquisitionEngine::CheckWindow(std::uint32_t first, std::uint32_t last) {
  if (count_ == 0) return QEL_STATUS_NO_ACQUISITION;
  if (first > last || last >= count_) return QEL_STATUS_BAD_WINDOW;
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
  // The driver copies from the start of its buffer; the window is cut from
  // that copy, so the caller's first sample lands at the start of `out`.
  std::vector<std::uint16_t> whole(count_);
  const std::uint32_t address = platform->MapClientBuffer(whole.data(), whole.size() * 2);
  if (address == 0) return ERROR_NOT_ENOUGH_MEMORY;
  qeltrbs::DmaDataCopyRecord copy{*slot_, count_ * 2, address};
  const std::uint32_t result = Send(qeltrbs::kDmaDataCopy, &copy, sizeof copy);
  platform->UnmapClientBuffer(address);
  if (result != 0) return ERROR_GEN_FAILURE;
  std::memcpy(out, whole.data() + first, n * 2);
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

void AcquisitionEngine::ClearOverrun() { overrun_ = false; }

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
  if (acquisition_ != nullptr) acquisition_->Shutdown();
}

}  // namespace sim
