#include "vxd/event_signaller.h"

#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vwin32.h"
#include "vxd/dma_channel.h"

namespace qeltrbs {

void EventSignaller(vmm::VMHANDLE vm, void* slot_ref) {
  auto* slot = static_cast<DeviceSlot*>(slot_ref);
  if (!slot) return;
  if (slot->events_enabled != 0) {
    // Take the bits in one step: a bit a handler raises from here on stays
    // pending for the next run instead of being cleared unsignalled.
    const std::uint16_t pending = TakePendingEvents(*slot);
    if (pending & kEventInterrupt) {
      vmm::_VWIN32_SetWin32Event(slot->event_handles[kInterruptHandle]);
    }
    if (pending & kEventBufferChange) {
      vmm::_VWIN32_SetWin32Event(slot->event_handles[kBufferChangeHandle]);
    }
    if (pending & kEventTerminated) {
      vmm::_VWIN32_SetWin32Event(slot->event_handles[kTerminatedHandle]);
    }
    if (pending & kEventOverrun) {
      vmm::_VWIN32_SetWin32Event(slot->event_handles[kOverrunHandle]);
    }
  }
  // Only while the slot still holds its channel: a stopped acquisition's
  // channel may belong to someone else by now.
  if (slot->acquisition_mode == kModeDma && slot->cyclic != 0 && slot->dma_channel_held != 0) {
    DmaRearm(*slot, vm);
  }
}

void ScheduleEventSignaller(DeviceSlot& slot) { vmm::Schedule_Global_Event(EventSignaller, &slot); }

bool InterruptEventDue(const DeviceSlot& slot, std::uint32_t position) {
  if ((slot.event_type_mask & kWantInterruptEvent) == 0) return false;
  if (slot.event_count == 0) return false;
  return position % slot.event_count == 0;
}

}  // namespace qeltrbs
