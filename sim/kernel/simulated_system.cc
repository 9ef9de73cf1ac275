/*
 * Stands the simulated PC up and takes it down as one unit. Create claims a process-wide flag and
 * powers a new object on, Reset powers the same object off and on, and the destructor powers it
 * off before releasing the flag. PowerOff accepts a partly built system, which lets PowerOn use it
 * to clean up after its own failures.
 */
#include "sim/kernel/simulated_system.h"

#include <atomic>

#include "platform/time_source.h"
#include "sim/kernel/default_scenario.h"
#include "vxd/qeltrbs.h"

namespace sim {

namespace {

// The platform hooks are process-wide: one system at a time.
std::atomic<bool> system_running{false};

}  // namespace

ScenarioResult<std::unique_ptr<SimulatedSystem>> SimulatedSystem::Create(const Scenario& scenario,
                                                                         ClockMode mode) {
  bool expected = false;
  // Losing this exchange returns before an object exists, so no destructor clears the flag the
  // running system holds.
  if (!system_running.compare_exchange_strong(expected, true)) {
    return ScenarioError{"", "a simulated system is already running in this process"};
  }
  std::unique_ptr<SimulatedSystem> system(new SimulatedSystem(scenario, mode));
  ScenarioResult<bool> on = system->PowerOn(ScenarioCheck::kValidate);
  if (!on.ok()) return on.error();  // the destructor releases the running flag
  return system;
}

ScenarioResult<std::unique_ptr<SimulatedSystem>> SimulatedSystem::CreateDefault(ClockMode mode) {
  return Create(DefaultScenario(), mode);
}

ScenarioResult<bool> SimulatedSystem::Reset() {
  PowerOff();
  return PowerOn(ScenarioCheck::kAlreadyValidated);
}

ScenarioResult<bool> SimulatedSystem::PowerOn(ScenarioCheck check) {
  machine_ = std::make_unique<Machine>(mode_);
  motherboard_ = std::make_unique<Motherboard>(*machine_);
  ScenarioResult<std::unique_ptr<Installation>> built = BuildMachine(scenario_, *machine_, check);
  if (!built.ok()) {
    ScenarioError error = built.error();
    PowerOff();
    return error;
  }
  installation_ = std::move(built.value());
  time_source_ = std::make_unique<ClockTimeSource>(machine_->clock());
  vmm_platform_ = std::make_unique<vmm::Platform>(*motherboard_);
  vxd_loaded_ = qeltrbs::Load();
  if (!vxd_loaded_) {
    PowerOff();
    return ScenarioError{"", "the 9x driver QELTRBS could not be loaded"};
  }
  // The lambda keeps a raw pointer, so kernel_ has to be gone before installation_ is; PowerOff
  // resets them in that order.
  Installation* installation = installation_.get();
  kernel_ = std::make_unique<KernelDriver>(
      *machine_, [installation](std::uint32_t device) { return installation->card(device); });
  // The process-wide hooks are set after the last step that can fail, so they never lead to a
  // half-built system.
  platform::SetTimeSource(time_source_.get());
  platform::SetDeviceProvider(kernel_.get());
  return true;
}

void SimulatedSystem::PowerOff() {
  while (!attachments_.empty()) attachments_.pop_back();
  if (kernel_ != nullptr) {
    // Unregistered before Shutdown so that new opens stop arriving while the devices are detached.
    platform::SetDeviceProvider(nullptr);
    kernel_->Shutdown();
  }
  if (time_source_ != nullptr) platform::SetTimeSource(nullptr);
  kernel_.reset();
  if (vxd_loaded_) qeltrbs::Unload();
  // Cleared so that a second PowerOff, as when the destructor follows a failed Reset, does not
  // unload the driver twice.
  vxd_loaded_ = false;
  vmm_platform_.reset();
  installation_.reset();
  time_source_.reset();
  motherboard_.reset();
  machine_.reset();
}

SimulatedSystem::~SimulatedSystem() {
  PowerOff();
  // Released last: a system created earlier could have its hooks removed by this PowerOff.
  system_running.store(false);
}

}  // namespace sim
