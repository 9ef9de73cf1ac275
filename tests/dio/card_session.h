// A configured device on a simulated card, reached the way a host reaches
// it: settings written to a private registry hive, the card placed by a
// scenario on a virtual-time machine, the kernel device registered, and
// every operation made through DriverProc. Used by the digital I/O and the
// analog output tests.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/device_record.h"
#include "core/device_settings.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_records.h"
#include "sim/card.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "support/configured_device.h"
#include "support/service_harness.h"
#include "support/temp_hive.h"

namespace trbtest {

// One register access of the card under test.
struct CardAccess {
  bool write;
  std::uint16_t offset;
  std::uint8_t value;
  bool operator==(const CardAccess&) const = default;
};
inline CardAccess Out(std::uint16_t offset, std::uint8_t value) { return {true, offset, value}; }
inline CardAccess In(std::uint16_t offset, std::uint8_t value) { return {false, offset, value}; }

inline std::string ToString(const CardAccess& a) {
  char text[40];
  std::snprintf(text, sizeof text, "%s +%u = 0x%02X", a.write ? "out" : "in", a.offset, a.value);
  return text;
}
inline void PrintTo(const CardAccess& a, std::ostream* os) { *os << ToString(a); }

// A constant level on a digital input.
inline sim::DigitalPatternSpec Level(std::uint8_t value) {
  sim::DigitalPatternSpec spec;
  spec.initial = value;
  return spec;
}

class CardSession {
 public:
  // What Open returns when the scenario could not be built.
  static constexpr std::uint32_t kNotBuilt = 0xFFFFFFFF;

  // `scenario` must place a card for `device`; `settings` are what the
  // registry holds for it.
  CardSession(const sim::Scenario& scenario, qel::DeviceSettings settings, std::uint32_t device = 0)
      : device_(device), base_(static_cast<std::uint16_t>(settings.base_address)) {
    if (StoreDevice(device, settings) != 0) ADD_FAILURE() << "settings not stored";
    auto created = CreateSystem(scenario);
    if (!created.ok()) {
      ADD_FAILURE() << "scenario: " << created.error().ToString();
      return;
    }
    system_ = std::move(created.value());
    system_->bus().EnableTrace(true);
  }
  ~CardSession() {
    if (handle_ != 0) {
      DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&handle_), 0);
    }
  }
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  bool built() const { return system_ != nullptr; }

  // DeviceOpen through DriverProc (code 0); the handle is kept.
  std::uint32_t Open() {
    if (!built()) return kNotBuilt;
    DeviceHandle h = 0;
    const std::uint32_t result =
        DriverProc(0, 0, kCodeDeviceOpen, device_, reinterpret_cast<std::uintptr_t>(&h));
    if (result == 0) handle_ = h;
    return result;
  }

  DeviceHandle handle() const { return handle_; }
  qel::DeviceRecord& record() const { return *qel::RecordFromHandle(handle_); }
  sim::Card& card() const { return *system_->card(device_); }
  sim::Machine& machine() { return system_->machine(); }

  // A function code with a parameter record.
  template <typename Record>
  std::uint32_t Call(std::uint16_t code, const Record& params) {
    return DriverProc(0, 0, code, handle_, reinterpret_cast<std::uintptr_t>(&params));
  }
  // A function code whose lParam2 is a value, not a record.
  std::uint32_t CallRaw(std::uint16_t code, std::uintptr_t lparam2) {
    return DriverProc(0, 0, code, handle_, lparam2);
  }

  // The device error `code` of this device.
  std::uint32_t Error(std::uint32_t code) const { return qel::ComposeDeviceError(device_, code); }

  // Accesses to the card since the last ClearTrace.
  std::vector<CardAccess> Trace() {
    std::vector<CardAccess> accesses;
    const std::uint16_t ports = system_->card(device_)->io_port_count();
    for (const sim::BusAccess& a : system_->bus().trace()) {
      if (a.port < base_ || a.port >= base_ + ports) continue;
      accesses.push_back({a.write, static_cast<std::uint16_t>(a.port - base_),
                          static_cast<std::uint8_t>(a.value)});
    }
    return accesses;
  }
  std::vector<CardAccess> Writes() {
    std::vector<CardAccess> writes;
    for (const CardAccess& a : Trace()) {
      if (a.write) writes.push_back(a);
    }
    return writes;
  }
  void ClearTrace() { system_->bus().ClearTrace(); }

 private:
  TempHive hive_;  // first in, last out: the system reads it while it lives
  std::uint32_t device_;
  std::uint16_t base_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  DeviceHandle handle_ = 0;
};

}  // namespace trbtest
