// The analog input card model under the library's single-channel,
// multi-channel and thermocouple entry points: the devices a test stores are
// configured in a private registry, the machine is built with a card for
// each (a DC source on every input) when the first is opened, the bus trace
// shows the card's register accesses, and the card's fault hooks
// (sim::AnalogInputFaults) make its converter misbehave on purpose.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analog/analog_fixture.h"
#include "analog/simulated_fixture.h"
#include "core/device_list.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "sim/cards/analog_input_card.h"
#include "sim/cards/card_models.h"

namespace trbtest {

class AnalogCardTest : public SimulatedAnalogTest {
 protected:
  // Stores `settings` as device `n`; its card is at the settings' base
  // address. A machine already built goes: store before opening.
  void Store(const qel::DeviceSettings& settings, std::uint32_t n = 0) {
    Configure(n, settings);
    stored_[n] = settings;
    system_.reset();
  }

  // Stores `settings` as device `n`, opens it and forgets the open's
  // register accesses.
  DeviceHandle Open(const qel::DeviceSettings& settings, std::uint32_t n = 0) {
    Store(settings, n);
    return OpenStored(n);
  }

  // Opens stored device `n` (building the machine first if need be) and
  // forgets the open's register accesses.
  DeviceHandle OpenStored(std::uint32_t n) {
    if (!system_) BuildMachine();
    DeviceHandle h = 0;
    EXPECT_EQ(DeviceOpen(n, &h), 0u);
    if (system_) ClearTrace();
    return h;
  }

  // Device 0's card gets one rising edge on its external trigger input, at
  // `t` (set before the machine is built).
  void ExternalTriggerEdgeAt(sim::Nanos t) { external_edge_ = t; }

  // Device 0's card; null unless it is an analog input card.
  sim::AnalogInputCard* card() {
    return system_ ? dynamic_cast<sim::AnalogInputCard*>(system_->card(0)) : nullptr;
  }

  // The accesses to device 0's card since the last ClearTrace, in order.
  std::vector<PortAccess> trace() const {
    std::vector<PortAccess> out;
    if (!system_) return out;
    const qel::DeviceSettings& s = stored_.at(0);
    const sim::CardModel* model = sim::FindCardModel(s.board_id);
    const std::uint32_t span = model != nullptr ? model->port_span : 16;
    for (const sim::BusAccess& a : system_->bus().trace()) {
      if (a.port >= s.base_address && a.port < s.base_address + span) {
        out.push_back({a.write, static_cast<std::uint16_t>(a.port - s.base_address), a.value});
      }
    }
    return out;
  }
  void ClearTrace() { system_->bus().ClearTrace(); }
  int Reads(std::uint16_t offset) const { return Count(trace(), false, offset); }
  int Writes(std::uint16_t offset) const { return Count(trace(), true, offset); }
  std::vector<PortAccess> WritesOnly() const {
    std::vector<PortAccess> writes;
    for (const PortAccess& a : trace()) {
      if (a.write) writes.push_back(a);
    }
    return writes;
  }

  // The voltage on an input of device 0's card.
  void SetVolts(int channel, double volts) { SetDc(0, channel, volts); }
  std::uint8_t GainLatch(int channel) {
    std::lock_guard lock(system_->machine().mutex());
    return card()->ad().gain(channel);
  }
  std::uint8_t DigitalOut0() { return card()->DigitalOutput(0).value_or(0); }

  void InjectFaults(const sim::AnalogInputFaults& faults) { card()->InjectFaults(faults); }
  // A converter whose busy bit never clears.
  void StickBusy() { InjectFaults({.busy_status_reads = sim::AnalogInputFaults::kStuckBusy}); }
  // Every conversion from now on reads `code`.
  void ForceCode(std::uint16_t code) {
    InjectFaults({.force_results = true, .forced_first = code, .forced_step = 0});
  }

  sim::Nanos Now() { return system_->clock().Now(); }

  // Status reads in a row collapsed into the last of them, after checking
  // that each earlier one found no result ready: a trace that does not
  // depend on how long the converter takes.
  static std::vector<PortAccess> CollapsePolls(const std::vector<PortAccess>& trace) {
    std::vector<PortAccess> out;
    for (const PortAccess& a : trace) {
      const bool poll = !a.write && a.offset == sim::kAdStatusOffset;
      if (poll && !out.empty() && !out.back().write && out.back().offset == a.offset) {
        EXPECT_NE(out.back().value & sim::kAdStatusNoResult, 0) << "a poll went on past a result";
        out.back() = a;
      } else {
        out.push_back(a);
      }
    }
    return out;
  }

  // Overwrites a stored "Daughter i" value with `text`, as a hand-edited
  // registry would hold it.
  void StoreDaughterText(std::uint32_t n, int channel, const std::string& text) {
    char key[96];
    std::snprintf(key, sizeof(key), "%s\\Device%03u", qel::kDeviceKeyRoot, n);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    const std::string name = "Daughter " + std::to_string(channel);
    ASSERT_EQ(
        RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(h);
  }

  // Builds the machine with a card for every stored device, the bus traced.
  void BuildMachine() {
    sim::Scenario scenario;
    for (const auto& [n, s] : stored_) {
      sim::CardSpec& spec =
          scenario.AddCard(n, s.board_id, static_cast<std::uint16_t>(s.base_address));
      const sim::CardModel* model = sim::FindCardModel(s.board_id);
      if (model == nullptr || !model->analog_input) continue;
      const bool differential = s.ChanConfig == 1;
      spec.Differential(differential);
      if (n == 0 && external_edge_) {
        spec.ExternalTrigger(1.0, static_cast<double>(*external_edge_) / sim::kSecond, 1);
      }
      for (int ch = 0; ch < (differential ? 8 : 16); ++ch) spec.Signal(ch, sim::DcSpec{0.0});
    }
    Boot(scenario);
    if (system_) system_->bus().EnableTrace(true);
  }

 private:
  std::map<std::uint32_t, qel::DeviceSettings> stored_;
  std::optional<sim::Nanos> external_edge_;
};

}  // namespace trbtest
