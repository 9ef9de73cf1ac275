// Signalling the client's events outside interrupt time.
#pragma once

#include "platform/vmm/vmm_types.h"
#include "vxd/device_slot.h"

namespace qeltrbs {

// The global event every handler schedules for its slot: sets the client's
// Win32 events for the pending bits it takes, then, for a cyclic DMA
// acquisition, re-arms the channel for the next pass.
void EventSignaller(vmm::VMHANDLE vm, void* slot);

// Schedules EventSignaller for the slot.
void ScheduleEventSignaller(DeviceSlot& slot);

// The interrupt-event test the handlers share: the client wants the
// interrupt event and `position` is a multiple of the event count. An event
// count of 0 never matches.
bool InterruptEventDue(const DeviceSlot& slot, std::uint32_t position);

}  // namespace qeltrbs
