// The machine the service owns: one simulated system in real time, built
// from a scenario file or, by default, from the devices configured in the
// registry hive, as the device provider the server serves.
//
// In the default mode the configured devices are looked at on every open:
// when they changed (a device configured, changed or removed), the machine
// is built anew for them, as a machine is powered off to change its cards,
// once no handle of any client is open on it (until then the old cards stay).
// A scenario file's machine is never rebuilt; its devices still open only
// while the registry configures them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel_device.h"
#include "sim/kernel/simulated_system.h"

namespace trbservice {

class MachineHost : public platform::DeviceProvider {
 public:
  // Null with *error when the machine cannot be built.
  static std::unique_ptr<MachineHost> Create(std::optional<std::string> scenario_file,
                                             std::string* error);
  ~MachineHost() override;

  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD access,
                                               DWORD* error) override;

  // The JSON object of the status: scenario, hive, cards.
  std::string StatusJson();

 private:
  MachineHost() = default;
  // With mutex_ held: builds the machine for the configuration now.
  bool BuildLocked(std::string* error);

  std::optional<std::string> scenario_file_;
  std::mutex mutex_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  std::string built_for_;  // the default scenario's text the machine was built from
  std::shared_ptr<std::atomic<int>> open_handles_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace trbservice
