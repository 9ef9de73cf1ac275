// Interrupt-driven acquisition: the card's pacer starts the conversions, the
// card interrupts per conversion (or per FIFO block on the TRB-623) and the
// handler moves the samples into the client's locked buffer, noting the half
// and full points and raising the events the client asked for.
#include <cstring>

#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vpicd.h"
#include "platform/vmm/vwin32.h"
#include "vxd/buffer_lock.h"
#include "vxd/card_io.h"
#include "vxd/card_registers.h"
#include "vxd/event_signaller.h"
#include "vxd/irq_binding.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

std::uint32_t BufferBytes(const DeviceSlot& slot) { return slot.sample_count * 2; }

// Stores a sample word at the slot's position. Only inside the buffer the
// start locked: a sample count of 0 never lets the position walk over the
// client's memory.
void StoreSample(const DeviceSlot& slot, std::uint16_t word) {
  if (slot.position >= slot.sample_count || slot.buffer_address == 0) return;
  void* target = vmm::LinearToHost(slot.buffer_address + slot.position * 2, sizeof word);
  if (target) std::memcpy(target, &word, sizeof word);
}

std::uint16_t SampleWord(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::uint16_t>((high << 8) | low);
}

// The one-conversion-per-interrupt handler, both variants.
std::uint32_t HandleSample(DeviceSlot* slot, vmm::IRQHANDLE irq, bool events) {
  if (!slot) return 0;
  if (slot->running == 0) {
    // Claimed without touching the card, and ended at the controller so that
    // a stray interrupt can never leave the line in service.
    vmm::VPICD_Phys_EOI(irq);
    return 1;
  }
  if ((CardIn(*slot, kStatusOffset) & kStatusInterruptPending) == 0) return 0;
  const std::uint8_t low = CardIn(*slot, kAdLowOffset);
  const std::uint8_t high = CardIn(*slot, kAdHighOffset);
  StoreSample(*slot, SampleWord(low, high));
  ++slot->position;
  CardOut(*slot, kStatusOffset, 0);

  if (events && InterruptEventDue(*slot, slot->position)) {
    RaisePendingEvents(*slot, kEventInterrupt);
  }
  const std::uint32_t half = slot->sample_count / 2;
  if (slot->position == half) {
    if (events) RaisePendingEvents(*slot, kEventBufferChange);
    slot->ready_half = 1;
  } else if (slot->position == slot->sample_count) {
    if (events) RaisePendingEvents(*slot, kEventBufferChange);
    slot->ready_half = 2;
    if (slot->cyclic != 0) {
      slot->position = 0;
    } else {
      if (events) RaisePendingEvents(*slot, kEventTerminated);
      slot->running = 0;
      CardOut(*slot, kControlOffset, 0);
      CardOut(*slot, kPacerControlOffset, 1);
    }
  }
  if (events && slot->pending_events != 0) ScheduleEventSignaller(*slot);
  vmm::VPICD_Phys_EOI(irq);
  return 1;
}

// The FIFO handler (a block of up to 512 conversions per interrupt), both
// variants.
std::uint32_t HandleFifo(DeviceSlot* slot, vmm::IRQHANDLE irq, bool events) {
  if (!slot) return 0;
  if (slot->running == 0) {
    vmm::VPICD_Phys_EOI(irq);
    return 1;
  }
  if ((CardIn(*slot, kStatusOffset) & kStatusInterruptPending) == 0) return 0;
  std::uint32_t words = 0;
  do {
    const std::uint8_t low = CardIn(*slot, kFifoDataLowOffset);
    const std::uint8_t high = CardIn(*slot, kFifoDataHighOffset);
    StoreSample(*slot, SampleWord(low, high));
    ++slot->position;
    ++words;
  } while (words < kFifoBlockSamples && slot->position < slot->sample_count);
  CardOut(*slot, kFifoClearInterruptOffset, 0);
  CardOut(*slot, kFifoRearmOffset, 0);

  if (events && InterruptEventDue(*slot, slot->position)) {
    RaisePendingEvents(*slot, kEventInterrupt);
  }
  // Blocks rarely end exactly at the half point: the first block of a pass
  // that ends at or past it (before the end of the buffer) is the half
  // notice, however far past it ends; from then on the first half is whole.
  // (ready_half is 1 from that notice until the full one.)
  const std::uint32_t half = slot->sample_count / 2;
  if (slot->position >= half && slot->position < slot->sample_count && slot->ready_half != 1) {
    if (events) RaisePendingEvents(*slot, kEventBufferChange);
    slot->ready_half = 1;
  } else if (slot->position == slot->sample_count || slot->position < 100) {
    if (events) RaisePendingEvents(*slot, kEventBufferChange);
    slot->ready_half = 2;
    if (slot->cyclic != 0) {
      slot->position = 0;
    } else {
      if (events) RaisePendingEvents(*slot, kEventTerminated);
      slot->running = 0;
      CardOut(*slot, kFifoControlOffset, 0);
      CardOut(*slot, kControlOffset, 0);
      CardOut(*slot, kPacerControlOffset, 1);
    }
  }
  if (events && slot->pending_events != 0) ScheduleEventSignaller(*slot);
  vmm::VPICD_Phys_EOI(irq);
  return 1;
}

}  // namespace

std::uint32_t SampleIrqHandler(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE irq, void* slot) {
  return HandleSample(static_cast<DeviceSlot*>(slot), irq, false);
}

std::uint32_t SampleIrqHandlerWithEvents(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE irq, void* slot) {
  return HandleSample(static_cast<DeviceSlot*>(slot), irq, true);
}

std::uint32_t FifoIrqHandler(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE irq, void* slot) {
  return HandleFifo(static_cast<DeviceSlot*>(slot), irq, false);
}

std::uint32_t FifoIrqHandlerWithEvents(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE irq, void* slot) {
  return HandleFifo(static_cast<DeviceSlot*>(slot), irq, true);
}

std::uint32_t IntAcqStart(vmm::DiocParameters* params) {
  const auto record = ReadInput<IntAcqStartRecord>(params);
  constexpr std::size_t kFailureFlag = offsetof(IntAcqStartRecord, failure_flag);
  DeviceSlot* slot = SlotAsGiven(record.slot);
  if (!slot) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorInvalidParameter;
  }

  // Every field before the hook, running last: a handler never sees a
  // half-filled slot.
  slot->dma_buffer_full = 0;
  slot->board_id = record.board_id;
  slot->irq_number = record.irq_number;
  slot->base_address = record.base_address;
  slot->sample_count = record.sample_count;
  slot->cyclic = record.cyclic;
  slot->event_count = record.event_count;
  slot->acquisition_mode = kModeInterrupt;
  slot->events_enabled = record.events_enabled;
  slot->event_type_mask = record.event_type_mask;
  slot->samples_per_interrupt = record.samples_per_interrupt;
  slot->in_use = 1;
  slot->dma_buffer_id = 0;
  slot->position = 0;
  slot->ready_half = 0;  // no notice of an earlier acquisition carries over

  slot->buffer_address = LockCallerBuffer(record.buffer_address, BufferBytes(*slot));
  if (slot->buffer_address == 0) {
    // The buffer is not the client's memory: nothing could be stored.
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorInvalidParameter;
  }

  vmm::HwIntProc handler;
  const bool events = slot->events_enabled != 0;
  if (slot->samples_per_interrupt == 1) {
    handler = events ? SampleIrqHandlerWithEvents : SampleIrqHandler;
  } else {
    handler = events ? FifoIrqHandlerWithEvents : FifoIrqHandler;
  }
  slot->irq_handle = HookIrq(slot->irq_number, handler, slot);
  if (slot->irq_handle == 0) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorIrqBusy;
  }
  WriteOutput<std::uint32_t>(params, kFailureFlag, 0);
  slot->running = 1;
  vmm::VPICD_Physically_Unmask(slot->irq_handle);
  return kSuccess;
}

std::uint32_t IntAcqTerminate(vmm::DiocParameters* params) {
  DeviceSlot& slot = SlotLowBits(ReadInput<SlotRecord>(params).slot);
  const bool was_running = slot.running == 1;
  if (slot.in_use == 0) return kSuccess;
  slot.running = 0;
  if (slot.events_enabled != 0 && (slot.cyclic != 0 || was_running)) {
    vmm::_VWIN32_SetWin32Event(slot.event_handles[kTerminatedHandle]);
  }
  ReleaseIrq(&slot.irq_handle);
  if (slot.buffer_address != 0) {
    UnlockCallerBuffer(slot.buffer_address, BufferBytes(slot));
    slot.buffer_address = 0;
  }
  ParkCard(slot);
  slot.in_use = 0;
  return kSuccess;
}

}  // namespace qeltrbs
