// Analog input cards on the simulated machine: the devices configured in a
// private registry, a scenario placing their cards and signals, the cards'
// kernel driver, and the library driven through DriverProc in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "analog/analog_fixture.h"
#include "core/device_list.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_records.h"
#include "sim/kernel/simulated_system.h"
#include "sim/signals/waveforms.h"
#include "support/configured_device.h"
#include "support/service_harness.h"
#include "support/temp_hive.h"

namespace trbtest {

// DriverProc with a parameter record.
template <typename Record>
inline std::uint32_t Call(std::uint32_t code, DeviceHandle h, const Record& record) {
  return DriverProc(0, 0, code, h, reinterpret_cast<std::uintptr_t>(&record));
}

// The common reads through DriverProc.
inline std::uint32_t Config(DeviceHandle h, std::uint16_t channel, std::uint16_t gain) {
  return Call(kCodeAIConfig, h, AIConfigRecord{channel, gain});
}
inline std::uint32_t Binary(DeviceHandle h, std::uint16_t channel, std::uint16_t trigger,
                            std::uint16_t* reading) {
  return Call(kCodeAIBinaryIn, h, AIBinaryInRecord{channel, trigger, reading});
}
inline std::uint32_t Voltage(DeviceHandle h, std::uint16_t channel, std::uint16_t gain,
                             float* volts) {
  return Call(kCodeAIVoltageIn, h, AIVoltageInRecord{channel, gain, 0, volts});
}
inline std::uint32_t ReadThermocouple(DeviceHandle h, std::uint16_t channel, std::uint16_t gain,
                                      std::uint16_t input, std::uint16_t type, std::uint16_t scale,
                                      float* temperature) {
  return Call(kCodeTCMuxRead, h, TCMuxReadRecord{channel, gain, input, type, scale, temperature});
}

class SimulatedAnalogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (qel::DeviceList != nullptr) {
      DeviceHandle h = reinterpret_cast<DeviceHandle>(qel::DeviceList);
      qel::DeviceList->reference_count = 1;
      DeviceClose(&h);
    }
    system_.reset();
  }

  // Stores device `n`'s settings, as the configuration dialog would.
  void Configure(std::uint32_t n, qel::DeviceSettings settings) {
    ASSERT_EQ(StoreDevice(n, settings), 0u);
  }

  // Builds the machine of `scenario` with its kernel driver.
  void Boot(const sim::Scenario& scenario) {
    auto created = CreateSystem(scenario);
    ASSERT_TRUE(created.ok()) << created.error().ToString();
    system_ = std::move(created.value());
  }

  // DriverProc code 0.
  DeviceHandle Open(std::uint32_t n) {
    DeviceHandle h = 0;
    EXPECT_EQ(DriverProc(0, 0, kCodeDeviceOpen, n, reinterpret_cast<std::uintptr_t>(&h)), 0u);
    return h;
  }

  // Starts recording the bus.
  void TraceFromHere() {
    system_->bus().ClearTrace();
    system_->bus().EnableTrace(true);
  }
  // The recorded accesses to ports base..base+15, as offsets.
  std::vector<PortAccess> CardTrace(std::uint16_t base) const {
    std::vector<PortAccess> out;
    for (const sim::BusAccess& a : system_->bus().trace()) {
      if (a.port >= base && a.port < base + 16) {
        out.push_back({a.write, static_cast<std::uint16_t>(a.port - base), a.value});
      }
    }
    return out;
  }
  static int Count(const std::vector<PortAccess>& trace, bool write, std::uint16_t offset) {
    int n = 0;
    for (const PortAccess& a : trace) n += (a.write == write && a.offset == offset) ? 1 : 0;
    return n;
  }

  // Sets the DC source on a channel of a device (under the machine lock).
  void SetDc(std::uint32_t device, int channel, double volts) {
    std::lock_guard lock(system_->machine().mutex());
    auto* dc = system_->installation().analog_source<sim::DcSignal>(device, channel);
    ASSERT_NE(dc, nullptr) << "no DC source on channel " << channel;
    dc->set_volts(volts);
  }

  static std::uint32_t Dev(std::uint32_t code, std::uint32_t n = 0) {
    return ((n + 1) << 12) + code;
  }

  TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
};

}  // namespace trbtest
