// DMA acquisition: the card's pacer starts the conversions and the system DMA
// controller moves each result into the slot's DMA buffer. The card
// interrupts at the controller's terminal count (buffer full); the handler
// stops the card (one-shot) or leaves the channel to be re-armed by
// EventSignaller (cyclic), and raises the buffer-change, terminated and
// overrun events.
#include "platform/vmm/vdmad.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vpicd.h"
#include "platform/vmm/vwin32.h"
#include "vxd/card_io.h"
#include "vxd/card_registers.h"
#include "vxd/dma_channel.h"
#include "vxd/event_signaller.h"
#include "vxd/irq_binding.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

constexpr std::uint32_t kTerminalCount = 0xFFFF;
// A remaining count this small is taken as the end of the pass by the plain
// handler.
constexpr std::uint32_t kNearlyDone = 10;

// The one-shot end of a pass: pacer held, control register 1.
void StopCardAtTerminalCount(const DeviceSlot& slot) {
  CardOut(slot, kPacerControlOffset, 1);
  CardOut(slot, kControlOffset, 1);
}

}  // namespace

std::uint32_t DmaIrqHandler(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot_ref) {
  auto* slot = static_cast<DeviceSlot*>(slot_ref);
  if (!slot) return 0;
  if (slot->running == 0) {
    // Claimed without touching the card, and ended at the controller so that
    // a stray interrupt can never leave the line in service.
    vmm::VPICD_Phys_EOI(irq);
    return 1;
  }
  if ((CardIn(*slot, kStatusOffset) & kStatusInterruptPending) == 0) return 0;
  const std::uint32_t remaining = vmm::VDMAD_Get_Phys_Count(slot->dma_handle, vm);
  if (remaining != kTerminalCount && remaining >= kNearlyDone) return 0;
  if (slot->cyclic != 0) {
    slot->dma_buffer_full = 1;
    slot->ready_half = 2;
  } else {
    StopCardAtTerminalCount(*slot);
    slot->running = 0;
    slot->ready_half = 2;
  }
  ScheduleEventSignaller(*slot);
  CardOut(*slot, kStatusOffset, 0);
  vmm::VPICD_Phys_EOI(irq);
  return 1;
}

std::uint32_t DmaIrqHandlerWithEvents(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot_ref) {
  auto* slot = static_cast<DeviceSlot*>(slot_ref);
  if (!slot) return 0;
  if (slot->running == 0) {
    CardOut(*slot, kStatusOffset, 0);
    vmm::VPICD_Phys_EOI(irq);
    return 1;
  }
  if ((CardIn(*slot, kStatusOffset) & kStatusInterruptPending) == 0) return 0;
  const std::uint32_t remaining = vmm::VDMAD_Get_Phys_Count(slot->dma_handle, vm);
  if (remaining != kTerminalCount) {
    CardOut(*slot, kStatusOffset, 0);
    vmm::VPICD_Phys_EOI(irq);
    return 1;
  }
  // Terminal count: the buffer is full. The position is what the previous
  // pass left (0 at the start of every pass).
  if (InterruptEventDue(*slot, slot->position)) RaisePendingEvents(*slot, kEventInterrupt);
  if (slot->dma_buffer_full != 0) RaisePendingEvents(*slot, kEventOverrun);
  slot->position = slot->sample_count;
  RaisePendingEvents(*slot, kEventBufferChange);
  slot->ready_half = 2;
  if (slot->cyclic != 0) {
    slot->dma_buffer_full = 1;
    slot->position = 0;
  } else {
    RaisePendingEvents(*slot, kEventTerminated);
    StopCardAtTerminalCount(*slot);
    slot->running = 0;
  }
  ScheduleEventSignaller(*slot);
  CardOut(*slot, kStatusOffset, 0);
  vmm::VPICD_Phys_EOI(irq);
  return 1;
}

std::uint32_t DmaAcqStart(vmm::DiocParameters* params) {
  const auto record = ReadInput<DmaAcqStartRecord>(params);
  constexpr std::size_t kFailureFlag = offsetof(DmaAcqStartRecord, failure_flag);
  DeviceSlot* slot = SlotAsGiven(record.slot);
  // Without a live buffer the controller would write wherever the slot's
  // stale physical address points. One pass moves exactly the start's
  // samples: a count the buffer cannot hold is refused, and a smaller one is
  // the transfer length, so that the terminal count, the progress and the
  // notices all count from the start's count.
  const std::uint64_t bytes = std::uint64_t{record.sample_count} * 2;
  if (!slot || slot->dma_memory_handle == 0 || bytes == 0 || bytes > slot->dma_buffer_size) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorInvalidParameter;
  }

  slot->dma_buffer_full = 0;
  slot->board_id = record.board_id;
  slot->irq_number = record.irq_number;
  slot->dma_channel = record.dma_channel;
  slot->base_address = record.base_address;
  slot->sample_count = record.sample_count;
  slot->dma_transfer_size = static_cast<std::uint32_t>(bytes);
  slot->event_count = record.event_count;
  slot->acquisition_mode = kModeDma;
  slot->events_enabled = record.events_enabled;
  slot->event_type_mask = record.event_type_mask;
  slot->dma_buffer_id = 0;
  slot->in_use = 1;
  // No progress or notice of an earlier acquisition carries over.
  slot->position = 0;
  slot->ready_half = 0;

  slot->irq_handle = HookIrq(
      slot->irq_number, slot->events_enabled != 0 ? DmaIrqHandlerWithEvents : DmaIrqHandler, slot);
  if (slot->irq_handle == 0) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorIrqBusy;
  }
  vmm::VPICD_Phys_EOI(slot->irq_handle);
  vmm::VPICD_Physically_Unmask(slot->irq_handle);

  slot->dma_handle = vmm::VDMAD_Virtualize_Channel(slot->dma_channel, nullptr);
  if (slot->dma_handle == 0) {
    WriteOutput<std::uint32_t>(params, kFailureFlag, 1);
    return kErrorIrqBusy;
  }
  slot->dma_channel_held = 1;
  ProgramDmaChannel(*slot, vmm::Get_Sys_VM_Handle());
  slot->running = 1;
  WriteOutput<std::uint32_t>(params, kFailureFlag, 0);
  return kSuccess;
}

std::uint32_t DmaAcqTerminate(vmm::DiocParameters* params) {
  DeviceSlot& slot = SlotLowBits(ReadInput<SlotRecord>(params).slot);
  const bool was_running = slot.running == 1;
  if (slot.in_use == 0) return kSuccess;
  slot.running = 0;
  if (slot.events_enabled != 0 && (slot.cyclic != 0 || was_running)) {
    vmm::_VWIN32_SetWin32Event(slot.event_handles[kTerminatedHandle]);
  }
  ReleaseIrq(&slot.irq_handle);
  CardOut(slot, kFifoRearmOffset, 0);
  CardOut(slot, kFifoControlOffset, 0);
  if (slot.dma_handle != 0) {
    ReleaseDmaChannel(slot);
    slot.dma_handle = 0;
  }
  ParkCard(slot);
  slot.in_use = 0;
  return kSuccess;
}

}  // namespace qeltrbs
