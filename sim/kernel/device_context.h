// The kernel driver's state for one device number, shared by every handle
// open on "\\.\QELTRBSn": the card it drives, the base address it was
// configured with, and its acquisition engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/card.h"
#include "sim/machine.h"

namespace sim {

class AcquisitionEngine;

class DeviceContext {
 public:
  DeviceContext(Machine& machine, Card& card, std::uint32_t device, std::uint32_t board_id,
                std::uint32_t base_address)
      : machine_(machine),
        card_(&card),
        device_(device),
        board_id_(board_id),
        base_address_(base_address) {}

  Machine& machine() { return machine_; }
  Card& card() { return *card_; }
  std::uint32_t device() const { return device_; }
  // As configured in the registry ("BoardID", "BaseAddress").
  std::uint32_t board_id() const { return board_id_; }
  std::uint32_t base_address() const { return base_address_; }

  // The I/O port of a register offset: the low 16 bits of base + offset (the
  // ISA bus decodes 16 address lines; the sum wraps).
  std::uint16_t PortOf(std::uint32_t offset) const {
    return static_cast<std::uint16_t>((base_address_ + offset) & 0xFFFFu);
  }

  // Re-reads the configuration at an open when no handle was open.
  void Reconfigure(Card& card, std::uint32_t board_id, std::uint32_t base_address) {
    card_ = &card;
    board_id_ = board_id;
    base_address_ = base_address;
  }

  // Handles open on the device (counted by the driver's handles, which may
  // close on any thread).
  std::atomic<int> open_handles{0};

  // Set when the simulated system goes away while handles are still open:
  // their requests then fail with ERROR_DEVICE_NOT_CONNECTED instead of
  // touching a machine that no longer exists.
  bool detached() const { return detached_.load(); }
  void Detach() { detached_.store(true); }

  // The device's acquisition engine, made at first use. Call with the
  // machine lock held.
  AcquisitionEngine& acquisition();
  bool has_acquisition() const { return acquisition_ != nullptr; }
  // Stops what the engine runs and gives back what it holds (the last handle
  // closed, or the machine goes). Call with the machine lock held.
  void ShutdownAcquisition();

 private:
  Machine& machine_;
  Card* card_;
  std::uint32_t device_;
  std::uint32_t board_id_;
  std::uint32_t base_address_;
  std::atomic<bool> detached_{false};
  std::shared_ptr<AcquisitionEngine> acquisition_;
};

}  // namespace sim
