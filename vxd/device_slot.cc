/*
 * Owns the single static DriverData and hands out references into it, so callers change shared
 * slots in place.
 */
#include "vxd/device_slot.h"

#include <cstring>
#include <type_traits>

namespace qeltrbs {

namespace {
// Zero-initialised static storage, as the image's data section.
DriverData driver_data;
}  // namespace

// The memset in ResetDriverData relies on this.
static_assert(std::is_trivially_copyable_v<DriverData>);

DriverData& Data() { return driver_data; }

void ResetDriverData() { std::memset(&driver_data, 0, sizeof driver_data); }

DeviceSlot* SlotAsGiven(std::uint32_t slot_number) {
  if (slot_number >= kSlotCount) return nullptr;
  return &driver_data.slots[slot_number];
}

// Cannot fail: 16 wraps to slot 0, which SlotAsGiven refuses.
DeviceSlot& SlotLowBits(std::uint32_t slot_number) { return driver_data.slots[slot_number & 0xF]; }

}  // namespace qeltrbs
