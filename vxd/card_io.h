// Byte access to a slot's card through the platform's port I/O.
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_services.h"
#include "vxd/card_registers.h"
#include "vxd/device_slot.h"

namespace qeltrbs {

inline std::uint8_t CardIn(const DeviceSlot& slot, std::uint32_t offset) {
  const std::uint32_t port = (slot.base_address + offset) & 0xFFFF;
  return static_cast<std::uint8_t>(vmm::Simulate_VM_IO(vmm::kByteInput, port, 0));
}

inline void CardOut(const DeviceSlot& slot, std::uint32_t offset, std::uint8_t value) {
  const std::uint32_t port = (slot.base_address + offset) & 0xFFFF;
  vmm::Simulate_VM_IO(vmm::kByteOutput, port, value);
}

// The three writes that park the card when an acquisition is stopped or
// terminated: acquisition off, pending interrupt cleared, pacer held.
inline void ParkCard(const DeviceSlot& slot) {
  CardOut(slot, kControlOffset, 0);
  CardOut(slot, kStatusOffset, 0);
  CardOut(slot, kPacerControlOffset, 1);
}

}  // namespace qeltrbs
