// The two ways a test reaches the simulated machine: in process (the
// machine's kernel driver is the platform's device provider), or through
// the machine service (TRB_TEST_MACHINE=service): the service's server is
// hosted in the test process around the same virtual-time machine, on a
// private socket, and the platform's service client is the device provider,
// so every request crosses the socket and the protocol while the test still
// inspects the machine (bus traces, card state) and time stays virtual.
//
// Fixtures build their machine with CreateSystem instead of
// sim::SimulatedSystem::Create; ctest runs each suite both ways (the
// service way under the names via_service/...).
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/kernel_device.h"
#include "platform/service_client.h"
#include "server.h"
#include "sim/kernel/simulated_system.h"

namespace trbtest {

inline bool ThroughService() {
  const char* way = std::getenv("TRB_TEST_MACHINE");
  return way != nullptr && std::strcmp(way, "service") == 0;
}

// The service's server around `system`, with the service client installed.
class ServiceHarness : public sim::SimulatedSystem::Attachment {
 public:
  explicit ServiceHarness(sim::SimulatedSystem& system) : system_(system) {
    char pattern[] = "/tmp/trb-service-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    dir_ = dir != nullptr ? dir : "/tmp";
    trbservice::Server::Options options;
    options.socket_path = dir_ + "/trbsimd.sock";
    server_ = std::make_unique<trbservice::Server>(system.kernel(), options);
    std::string error;
    started_ = server_->Start(&error);
    error_ = error;
    client_ = platform::MakeServiceClient(
        {.socket_path = options.socket_path, .auto_start = false, .start_arguments = {}});
    platform::SetDeviceProvider(client_.get());
  }
  ~ServiceHarness() override {
    platform::SetDeviceProvider(&system_.kernel());
    server_->Stop();
    client_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

 private:
  sim::SimulatedSystem& system_;
  std::string dir_;
  std::unique_ptr<trbservice::Server> server_;
  std::unique_ptr<platform::DeviceProvider> client_;
  bool started_ = false;
  std::string error_;
};

// sim::SimulatedSystem::Create, reached the way the test run asks for.
inline sim::ScenarioResult<std::unique_ptr<sim::SimulatedSystem>> CreateSystem(
    const sim::Scenario& scenario, sim::ClockMode mode = sim::ClockMode::kVirtual) {
  auto created = sim::SimulatedSystem::Create(scenario, mode);
  if (!created.ok() || !ThroughService()) return created;
  auto harness = std::make_unique<ServiceHarness>(*created.value());
  if (!harness->started()) return sim::ScenarioError{"", "service: " + harness->error()};
  created.value()->Attach(std::move(harness));
  return created;
}

}  // namespace trbtest
