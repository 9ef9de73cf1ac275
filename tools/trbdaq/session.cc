/*
 * Holds the machine that one run measures on: a simulated system in this process, or the machine
 * service reached through the platform's device provider. Start chooses between them from the
 * options and notes the starting time, from which Seconds and Timestamp count. OpenDevice starts
 * the session when needed and keeps one handle per device number, which Restart and the destructor
 * close before the machine behind them goes.
 */
#include "session.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <stdexcept>

#include "platform/kernel_device.h"
#include "platform/registry_hive.h"
#include "platform/service_client.h"
#include "qeltrbs.h"
#include "sim/kernel/default_scenario.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario_json.h"

namespace trbdaq {

struct Session::Impl {
  SessionOptions options;
  std::unique_ptr<sim::SimulatedSystem> system;
  // With the service: the client (when a scenario is to go to a service
  // trbdaq starts), and whether the session has begun.
  std::unique_ptr<platform::DeviceProvider> client;
  bool service_started = false;
  // Virtual time alone is enough to rule out the service, whatever private_machine says.
  bool Service() const { return !options.virtual_time && !options.private_machine; }
  std::chrono::system_clock::time_point wall_start = std::chrono::system_clock::now();
  std::uint64_t machine_start_ns = 0;
  std::map<std::uint32_t, DeviceHandle> devices;

  // The map is emptied as well, so that the next OpenDevice opens afresh instead of returning a
  // closed handle.
  void CloseDevices() {
    for (auto& [number, handle] : devices) DeviceClose(&handle);
    devices.clear();
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (options.hive) platform::SetRegistryHivePath(*options.hive);
}

Session::~Session() {
  // The order matters: handles are closed while their machine or client still exists, and the
  // provider is withdrawn before the client it points to is destroyed, since the platform was
  // given a bare pointer.
  impl_->CloseDevices();
  impl_->system.reset();
  if (impl_->client) platform::SetDeviceProvider(nullptr);
  impl_->client.reset();
  if (impl_->options.hive) platform::SetRegistryHivePath("");
}

void Session::Start() {
  // A second call does nothing, so OpenDevice can call this each time.
  if (impl_->system || impl_->service_started) return;
  if (impl_->Service()) {
    // The devices open through the platform's service client; a scenario
    // goes to the service this run may have to start.
    if (impl_->options.scenario) {
      platform::ServiceClientOptions client;
      DWORD error = 0;
      client.socket_path = platform::ServiceSocketPath(&error);
      client.start_arguments = {"--scenario", *impl_->options.scenario};
      impl_->client = platform::MakeServiceClient(client);
      platform::SetDeviceProvider(impl_->client.get());
    }
    impl_->service_started = true;
    impl_->wall_start = std::chrono::system_clock::now();
    return;
  }
  const sim::ClockMode mode =
      impl_->options.virtual_time ? sim::ClockMode::kVirtual : sim::ClockMode::kRealTime;
  if (impl_->options.scenario) {
    auto scenario = sim::LoadScenarioFile(*impl_->options.scenario);
    if (!scenario.ok()) {
      throw std::runtime_error("scenario " + *impl_->options.scenario + ": " +
                               scenario.error().ToString());
    }
    // The system is stored only once it has been created; when loading or creating throws,
    // started() stays false and Start can be tried again.
    auto system = sim::SimulatedSystem::Create(scenario.value(), mode);
    if (!system.ok()) {
      throw std::runtime_error("scenario " + *impl_->options.scenario + ": " +
                               system.error().ToString());
    }
    impl_->system = std::move(system.value());
  } else {
    // Devices the default machine cannot hold are left out; say which.
    std::vector<std::string> notes;
    const sim::Scenario scenario = sim::DefaultScenario(&notes);
    for (const std::string& note : notes) std::cerr << "trbdaq: note: " << note << "\n";
    auto system = sim::SimulatedSystem::Create(scenario, mode);
    if (!system.ok()) throw std::runtime_error("default scenario: " + system.error().ToString());
    impl_->system = std::move(system.value());
  }
  // Both clocks are noted together, so machine time 0 matches wall_start. In virtual time the
  // stamps therefore advance with the simulated clock, not with the real one.
  impl_->machine_start_ns = impl_->system->clock().Now();
  impl_->wall_start = std::chrono::system_clock::now();
}

void Session::Restart() {
  // Before the first start there is nothing to rebuild; the later Start reads the configuration as
  // it is then.
  if (!started()) return;
  impl_->CloseDevices();
  // The service builds its machine anew for the configuration by itself.
  if (impl_->Service()) return;
  // Start returns at once while a system exists, so the old one must go first. Seconds then begins
  // again at 0, whereas with the service it runs on.
  impl_->system.reset();
  Start();
}

bool Session::started() const { return impl_->system != nullptr || impl_->service_started; }

bool Session::uses_service() const { return impl_->Service(); }

double Session::Seconds() const {
  if (impl_->service_started) {
    return std::chrono::duration<double>(std::chrono::system_clock::now() - impl_->wall_start)
        .count();
  }
  if (!impl_->system) return 0.0;
  return static_cast<double>(impl_->system->clock().Now() - impl_->machine_start_ns) * 1e-9;
}

std::string Session::Timestamp(double seconds) const {
  // Cut to whole microseconds, not rounded: 1.2345678 s adds 1234567 µs.
  const auto at =
      impl_->wall_start + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() %
      1000000;
  // The result is in UTC, as the Z at the end of the text says.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[48];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros));
  return text;
}

// Returns the stored handle for a number already opened, or opens the device and remembers it.
// Only a successful open is kept, so after a failure the next call tries again. May throw, as
// Start does.
std::uint32_t Session::OpenDevice(std::uint32_t device_number, std::uintptr_t* handle) {
  Start();
  auto it = impl_->devices.find(device_number);
  if (it != impl_->devices.end()) {
    *handle = it->second;
    return 0;
  }
  DeviceHandle opened = 0;
  const std::uint32_t result = DeviceOpen(device_number, &opened);
  if (result == 0) impl_->devices[device_number] = opened;
  *handle = opened;
  return result;
}

std::string Session::hive_path() const { return platform::RegistryHivePath(); }

}  // namespace trbdaq
