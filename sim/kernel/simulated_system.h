// The whole simulated PC, stood up in one object for tests and tools: the
// machine (clock, bus), its motherboard (interrupt and DMA controllers,
// memory), the cards of a scenario with their signals, the machine clock
// installed as the platform's time (GetTickCount, Sleep and waits follow it),
// the 9x platform with the driver QELTRBS loaded (the engine of the
// acquisitions), and the cards' kernel driver registered, so
// CreateFileA("\\\\.\\QELTRBS0") reaches the card of device 0.
//
//   auto system = SimulatedSystem::Create(scenario);
//   if (!system.ok()) { ... system.error().ToString() ... }
//   HANDLE h = CreateFileA("\\\\.\\QELTRBS0", GENERIC_READ | GENERIC_WRITE, ...);
//
// The platform's time source and device provider are process-wide, so only
// one SimulatedSystem exists at a time; a second Create fails. Destruction
// undoes everything in reverse: the provider and time source are removed,
// handles still open are cut off (their requests fail with
// ERROR_DEVICE_NOT_CONNECTED), the cards are unplugged.
#pragma once

#include <memory>
#include <vector>

#include "platform/vmm/platform.h"
#include "sim/clock_time_source.h"
#include "sim/controllers/motherboard.h"
#include "sim/kernel/kernel_driver.h"
#include "sim/machine.h"
#include "sim/scenario/build_machine.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_error.h"

namespace sim {

class SimulatedSystem {
 public:
  // Builds `scenario` (errors as BuildMachine reports them).
  static ScenarioResult<std::unique_ptr<SimulatedSystem>> Create(
      const Scenario& scenario, ClockMode mode = ClockMode::kVirtual);
  // Builds the default scenario of the devices configured in the registry.
  static ScenarioResult<std::unique_ptr<SimulatedSystem>> CreateDefault(
      ClockMode mode = ClockMode::kVirtual);

  ~SimulatedSystem();
  SimulatedSystem(const SimulatedSystem&) = delete;

  // Switches the machine off and on again: everything is built anew from the
  // scenario it was created with (the cards with their signals, controllers
  // and memory, the clock at 0, the 9x driver and the kernel driver loaded
  // afresh), the scenario itself is not read or checked again. Handles still
  // open are cut off as at destruction; attachments are removed. An error
  // (which a scenario that built once does not give) leaves the system
  // without a machine: destroy it.
  ScenarioResult<bool> Reset();
  SimulatedSystem& operator=(const SimulatedSystem&) = delete;

  Machine& machine() { return *machine_; }
  IoBus& bus() { return machine_->bus(); }
  Clock& clock() { return machine_->clock(); }
  Motherboard& motherboard() { return *motherboard_; }
  Installation& installation() { return *installation_; }
  KernelDriver& kernel() { return *kernel_; }
  vmm::Platform& vmm_platform() { return *vmm_platform_; }
  // The card of a device number, or null.
  Card* card(std::uint32_t device) { return installation_->card(device); }

  // Something that serves this machine to others (the machine service's
  // server, hosted by a test): destroyed first when the system goes, while
  // the machine and its kernel driver still exist.
  class Attachment {
   public:
    virtual ~Attachment() = default;
  };
  void Attach(std::unique_ptr<Attachment> attachment) {
    attachments_.push_back(std::move(attachment));
  }

 private:
  SimulatedSystem(const Scenario& scenario, ClockMode mode) : scenario_(scenario), mode_(mode) {}
  ScenarioResult<bool> PowerOn(ScenarioCheck check);
  void PowerOff();

  Scenario scenario_;  // validated by the first PowerOn, never changed after
  ClockMode mode_;

  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Motherboard> motherboard_;
  std::unique_ptr<ClockTimeSource> time_source_;
  std::unique_ptr<Installation> installation_;
  std::unique_ptr<vmm::Platform> vmm_platform_;
  bool vxd_loaded_ = false;
  std::unique_ptr<KernelDriver> kernel_;
  std::vector<std::unique_ptr<Attachment>> attachments_;
};

}  // namespace sim
