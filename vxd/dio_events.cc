// Digital-input events: the digital I/O cards interrupt when a configured
// input changes, and each interrupt becomes the client's interrupt event.
// EventSetup also hands the driver the client's four event handles, which
// the acquisitions use.
#include "platform/vmm/vpicd.h"
#include "platform/vmm/vwin32.h"
#include "vxd/card_registers.h"
#include "vxd/event_signaller.h"
#include "vxd/irq_binding.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

// Cards whose interrupt the driver hooks for events.
bool DigitalEventCard(std::uint32_t board_id) {
  return board_id == kTrb630 || board_id == kTrb640 || board_id == kTrb650 || board_id == kTrb660;
}

}  // namespace

std::uint32_t DioIrqHandler(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE /*irq*/, void* slot_ref) {
  auto* slot = static_cast<DeviceSlot*>(slot_ref);
  if (!slot) return 0;
  // Every interrupt on a hooked line is the card's; interrupts that come
  // faster than EventSignaller runs merge into one event.
  ReplacePendingEvents(*slot, kEventInterrupt);
  ScheduleEventSignaller(*slot);
  vmm::VPICD_Phys_EOI(slot->irq_handle);
  if (slot->board_id == kTrb640) vmm::VPICD_Phys_EOI(slot->second_irq_handle);
  return 1;
}

std::uint32_t EventSetup(vmm::DiocParameters* params) {
  const auto record = ReadInput<EventSetupRecord>(params);
  DeviceSlot* slot = SlotAsGiven(record.slot);
  if (!slot) return kErrorInvalidParameter;
  slot->board_id = record.board_id;
  for (int i = 0; i < 4; ++i) slot->event_handles[i] = record.event_handles[i];
  slot->events_enabled = 1;
  if (!DigitalEventCard(slot->board_id)) return kSuccess;
  // Already armed: the line stays hooked, only the handles are new.
  if (slot->irq_handle != 0) return kSuccess;

  slot->irq_number = record.irq_number;
  slot->second_irq_number = record.second_irq_number;
  slot->irq_handle = HookIrq(slot->irq_number, DioIrqHandler, slot);
  if (slot->irq_handle == 0) return kErrorIrqBusy;
  vmm::VPICD_Physically_Unmask(slot->irq_handle);
  if (slot->board_id == kTrb640) {
    slot->second_irq_handle = HookIrq(slot->second_irq_number, DioIrqHandler, slot);
    if (slot->second_irq_handle == 0) return kErrorIrqBusy;
    vmm::VPICD_Physically_Unmask(slot->second_irq_handle);
  }
  return kSuccess;
}

std::uint32_t EventRelease(vmm::DiocParameters* params) {
  DeviceSlot& slot = SlotLowBits(ReadInput<SlotRecord>(params).slot);
  if (DigitalEventCard(slot.board_id) || slot.board_id == kTrb623) {
    ReleaseIrq(&slot.irq_handle);
    if (slot.board_id == kTrb640) ReleaseIrq(&slot.second_irq_handle);
  }
  for (std::uint32_t& handle : slot.event_handles) {
    if (handle != 0) vmm::_VWIN32_CloseVxDHandle(handle);
    handle = 0;
  }
  slot.events_enabled = 0;
  return kSuccess;
}

}  // namespace qeltrbs
