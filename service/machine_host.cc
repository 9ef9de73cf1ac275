/*
 * Builds the simulated machine and hands out device handles on it. Open is the centre: under the
 * mutex it may first rebuild the machine through BuildLocked, then opens the device in the
 * simulated kernel and wraps it in a handle that keeps a shared count. A rebuild needs that count
 * at zero, because it destroys the system the handles work on.
 */
#include "machine_host.h"

#include <nlohmann/json.hpp>

#include "platform/registry_hive.h"
#include "sim/kernel/default_scenario.h"
#include "sim/scenario/scenario_json.h"

namespace trbservice {

namespace {

// A device handle that counts itself, so the host knows when no client has
// a card open.
class CountedDevice : public platform::KernelDevice {
 public:
  // The counter is shared, so a handle that outlives the host can still decrement it; it is atomic
  // because handles close without taking the host's mutex.
  CountedDevice(std::unique_ptr<platform::KernelDevice> device,
                std::shared_ptr<std::atomic<int>> count)
      : device_(std::move(device)), count_(std::move(count)) {
    ++*count_;
  }
  ~CountedDevice() override {
    // The device must be gone before the count drops; otherwise Open could see zero and destroy
    // the system while this handle is still closing.
    device_.reset();
    --*count_;
  }
  DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                DWORD* returned, const std::shared_ptr<platform::PendingIo>& pending) override {
    return device_->Control(code, in, in_size, out, out_size, returned, pending);
  }
  DWORD Read(void* buffer, DWORD size, DWORD* read,
             const std::shared_ptr<platform::PendingIo>& pending) override {
    return device_->Read(buffer, size, read, pending);
  }
  void CancelAll() override { device_->CancelAll(); }

 private:
  std::unique_ptr<platform::KernelDevice> device_;
  std::shared_ptr<std::atomic<int>> count_;
};

}  // namespace

std::unique_ptr<MachineHost> MachineHost::Create(std::optional<std::string> scenario_file,
                                                 std::string* error) {
  std::unique_ptr<MachineHost> host(new MachineHost());
  host->scenario_file_ = std::move(scenario_file);
  // BuildLocked expects the mutex held. The lock is declared after host, so on failure it is
  // released before the host is destroyed, whose destructor takes it again.
  std::lock_guard lock(host->mutex_);
  if (!host->BuildLocked(error)) return nullptr;
  return host;
}

MachineHost::~MachineHost() {
  std::lock_guard lock(mutex_);
  system_.reset();
}

bool MachineHost::BuildLocked(std::string* error) {
  sim::Scenario scenario;
  if (scenario_file_) {
    auto loaded = sim::LoadScenarioFile(*scenario_file_);
    if (!loaded.ok()) {
      *error = "scenario " + *scenario_file_ + ": " + loaded.error().ToString();
      return false;
    }
    scenario = loaded.value();
  } else {
    scenario = sim::DefaultScenario();
    // Kept as text so that Open can detect a changed configuration by comparing strings. It stays
    // empty for a scenario file, where Open skips the comparison.
    built_for_ = sim::ScenarioToJson(scenario);
  }
  // From here a failure leaves system_ null, as the old machine is already gone.
  system_.reset();  // one simulated system per process
  auto created = sim::SimulatedSystem::Create(scenario, sim::ClockMode::kRealTime);
  if (!created.ok()) {
    *error = "machine: " + created.error().ToString();
    return false;
  }
  system_ = std::move(created.value());
  return true;
}

std::unique_ptr<platform::KernelDevice> MachineHost::Open(std::string_view name, DWORD access,
                                                          DWORD* error) {
  std::lock_guard lock(mutex_);
  // Only Open raises the count, and it does so under this mutex, so a zero read here cannot rise
  // before the rebuild is done.
  if (!scenario_file_ && *open_handles_ == 0 &&
      sim::ScenarioToJson(sim::DefaultScenario()) != built_for_) {
    std::string why;
    if (!BuildLocked(&why)) {
      *error = ERROR_GEN_FAILURE;
      return nullptr;
    }
  }
  if (!system_) {
    *error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  std::unique_ptr<platform::KernelDevice> device = system_->kernel().Open(name, access, error);
  // A failed open creates no wrapper and so never holds back a rebuild.
  if (!device) return nullptr;
  return std::make_unique<CountedDevice>(std::move(device), open_handles_);
}

std::string MachineHost::StatusJson() {
  std::lock_guard lock(mutex_);
  nlohmann::json status;
  status["scenario"] = scenario_file_ ? *scenario_file_ : "default (the configured devices)";
  status["hive"] = platform::RegistryHivePath();
  status["open_handles"] = open_handles_->load();
  nlohmann::json cards = nlohmann::json::array();
  // Without a machine the list stays an empty array, and a device without a card spec is left out.
  if (system_) {
    for (std::uint32_t device : system_->installation().devices()) {
      const sim::CardSpec* spec = system_->installation().card_spec(device);
      if (spec == nullptr) continue;
      const char* model = sim::BoardModelName(spec->board_id);
      cards.push_back({{"device", device},
                       {"board_id", spec->board_id},
                       {"model", model != nullptr ? model : "?"},
                       {"base", spec->jumpers.base},
                       {"irq", spec->jumpers.irq},
                       {"dma", spec->jumpers.dma}});
    }
  }
  status["cards"] = cards;
  return status.dump();
}

}  // namespace trbservice
