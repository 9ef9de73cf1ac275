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
  if (!system_running.compare_exchange_strong(expected, true)) {
    return ScenarioError{"", "a simulated system is already running in this process"};
  }
  std::unique_ptr<SimulatedSystem> system(new SimulatedSystem());
  system->machine_ = std::make_unique<Machine>(mode);
  system->motherboard_ = std::make_unique<Motherboard>(*system->machine_);
  ScenarioResult<std::unique_ptr<Installation>> built = BuildMachine(scenario, *system->machine_);
  if (!built.ok()) {
    ScenarioError error = built.error();
    system.reset();  // releases the running flag
    return error;
  }
  system->installation_ = std::move(built.value());
  system->time_source_ = std::make_unique<ClockTimeSource>(system->machine_->clock());
  system->vmm_platform_ = std::make_unique<vmm::Platform>(*system->motherboard_);
  system->vxd_loaded_ = qeltrbs::Load();
  if (!system->vxd_loaded_) {
    system.reset();
    return ScenarioError{"", "the 9x driver QELTRBS could not be loaded"};
  }
  Installation* installation = system->installation_.get();
  system->kernel_ = std::make_unique<KernelDriver>(
      *system->machine_,
      [installation](std::uint32_t device) { return installation->card(device); });
  platform::SetTimeSource(system->time_source_.get());
  platform::SetDeviceProvider(system->kernel_.get());
  return system;
}

ScenarioResult<std::unique_ptr<SimulatedSystem>> SimulatedSystem::CreateDefault(ClockMode mode) {
  return Create(DefaultScenario(), mode);
}

SimulatedSystem::~SimulatedSystem() {
  while (!attachments_.empty()) attachments_.pop_back();
  if (kernel_ != nullptr) {
    platform::SetDeviceProvider(nullptr);
    kernel_->Shutdown();
  }
  if (time_source_ != nullptr) platform::SetTimeSource(nullptr);
  kernel_.reset();
  if (vxd_loaded_) qeltrbs::Unload();
  vmm_platform_.reset();
  installation_.reset();
  time_source_.reset();
  motherboard_.reset();
  machine_.reset();
  system_running.store(false);
}

}  // namespace sim
