// A simulated machine in virtual time with counter cards on its bus, their
// configuration in a private registry, and the counter operations called the
// way a host calls them: through DriverProc (codes 30 to 35).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "core/device_record.h"
#include "core/device_settings.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_records.h"
#include "sim/card.h"
#include "sim/kernel/simulated_system.h"
#include "sim/machine.h"
#include "support/configured_device.h"
#include "support/service_harness.h"
#include "support/temp_hive.h"

namespace trbtest {

// The counter chip's registers on each counter card.
struct CounterCard {
  std::uint32_t board_id;
  const char* name;
  std::uint16_t data_offset;     // counter n at data_offset + n
  std::uint16_t control_offset;  // the chip's control word
};
inline const CounterCard kTrb630Card{kBoardTrb630, "TRB630", 0, 3};
inline const CounterCard kTrb623Card{kBoardTrb623, "TRB623", 12, 15};
inline void PrintTo(const CounterCard& card, std::ostream* os) { *os << card.name; }

// One register access of the card, as the bus trace shows it.
struct Access {
  bool write;
  std::uint16_t offset;
  std::uint16_t value;
  bool operator==(const Access&) const = default;
};
inline Access W(std::uint16_t offset, std::uint16_t value) { return {true, offset, value}; }
inline Access R(std::uint16_t offset) { return {false, offset, 0}; }
inline void PrintTo(const Access& a, std::ostream* os) {
  *os << (a.write ? "W" : "R") << "(+" << a.offset;
  if (a.write) *os << " = 0x" << std::hex << a.value << std::dec;
  *os << ")";
}

inline std::uint32_t DevicePart(std::uint32_t n) { return (n + 1) << 12; }

class CounterFixture {
 public:
  CounterFixture() = default;
  ~CounterFixture() {
    for (DeviceHandle& handle : handles_) {
      if (handle != 0) {
        DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&handle), 0);
      }
    }
  }
  CounterFixture(const CounterFixture&) = delete;
  CounterFixture& operator=(const CounterFixture&) = delete;

  // Stands up the simulated machine with the scenario's cards and configures
  // each card as its device number, the way the settings dialog stores it.
  void Install(const sim::Scenario& scenario) {
    auto created = CreateSystem(scenario);
    ASSERT_TRUE(created.ok()) << created.error().message;
    system_ = std::move(created.value());
    for (const sim::CardSpec& card : scenario.cards) {
      qel::DeviceSettings s{};
      s.board_id = card.board_id;
      s.base_address = card.jumpers.base;
      s.interrupt = static_cast<std::uint32_t>(card.jumpers.irq);
      s.dma = static_cast<std::uint32_t>(card.jumpers.dma);
      s.TimerClock = static_cast<std::uint32_t>(card.jumpers.pacer_clock_mhz);
      s.io_port_count = system_->card(card.device)->io_port_count();
      s.CJCChannel = 0xFFFFFFFFu;
      ASSERT_EQ(StoreDevice(card.device, s), 0u);
    }
  }

  // Opens device `n` through DriverProc.
  DeviceHandle Open(std::uint32_t n) {
    DeviceHandle handle = 0;
    EXPECT_EQ(DriverProc(0, 0, kCodeDeviceOpen, n, reinterpret_cast<std::uintptr_t>(&handle)), 0u);
    handles_.push_back(handle);
    return handle;
  }

  sim::Card& card(std::uint32_t n) { return *system_->card(n); }
  sim::Machine& machine() { return system_->machine(); }

  // --- Virtual time ---
  sim::Nanos Now() { return machine().clock().Now(); }
  void RunTo(sim::Nanos t) {
    if (t > Now()) machine().clock().AdvanceTo(t);
  }
  void RunFor(sim::Nanos d) { machine().clock().AdvanceBy(d); }
  bool CounterOut(std::uint32_t n, int counter) {
    std::lock_guard<std::recursive_mutex> lock(machine().mutex());
    return card(n).CounterOut(counter);
  }
  // Times of the out pin's rising edges over `duration`, sampled every `step`.
  std::vector<sim::Nanos> OutRises(std::uint32_t n, int counter, sim::Nanos duration,
                                   sim::Nanos step) {
    std::vector<sim::Nanos> rises;
    bool level = CounterOut(n, counter);
    for (sim::Nanos end = Now() + duration; Now() < end;) {
      RunFor(step);
      const bool now = CounterOut(n, counter);
      if (now && !level) rises.push_back(Now());
      level = now;
    }
    return rises;
  }

  // --- Register trace of the card at `base` ---
  void StartTrace() {
    machine().bus().EnableTrace(true);
    machine().bus().ClearTrace();
  }
  std::vector<Access> Trace(std::uint16_t base = 0x300) {
    std::vector<Access> accesses;
    for (const sim::BusAccess& a : machine().bus().trace()) {
      if (a.port < base || a.port >= base + 32) continue;
      accesses.push_back({a.write, static_cast<std::uint16_t>(a.port - base),
                          a.write ? a.value : std::uint16_t{0}});
    }
    return accesses;
  }

  // --- The counter operations through DriverProc ---
  static std::uint32_t Call(std::uint32_t code, DeviceHandle handle, const void* record) {
    return DriverProc(0, 0, code, handle, reinterpret_cast<std::uintptr_t>(record));
  }
  static std::uint32_t EventStart(DeviceHandle h, std::uint16_t counter) {
    CounterEventStartRecord r{counter, 0};
    return Call(kCodeCounterEventStart, h, &r);
  }
  static std::uint32_t EventRead(DeviceHandle h, std::uint16_t counter, std::uint16_t* overflow,
                                 std::uint32_t* count) {
    CounterEventReadRecord r{counter, overflow, count};
    return Call(kCodeCounterEventRead, h, &r);
  }
  static std::uint32_t FreqStart(DeviceHandle h, std::uint16_t counter) {
    CounterFreqStartRecord r{counter, 0, 0};
    return Call(kCodeCounterFreqStart, h, &r);
  }
  static std::uint32_t FreqRead(DeviceHandle h, std::uint16_t counter, float* frequency) {
    CounterFreqReadRecord r{counter, frequency};
    return Call(kCodeCounterFreqRead, h, &r);
  }
  static std::uint32_t PulseStart(DeviceHandle h, std::uint16_t counter, float period) {
    CounterPulseStartRecord r{counter, period, 0, 0};
    return Call(kCodeCounterPulseStart, h, &r);
  }
  static std::uint32_t Reset(DeviceHandle h, std::uintptr_t counter_param) {
    return DriverProc(0, 0, kCodeCounterReset, h, counter_param);
  }

 protected:
  TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  std::vector<DeviceHandle> handles_;
};

}  // namespace trbtest
