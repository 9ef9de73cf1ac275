// What a trbdaq run stands on: the registry hive it uses and the simulated
// machine that plays the cards of the configured devices: by default the
// machine service shared by every program (started when none runs), or a
// machine of this run's own (--virtual, --private).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trbdaq {

struct SessionOptions {
  std::optional<std::string> hive;      // --hive: registry hive file
  std::optional<std::string> scenario;  // --scenario: the simulated machine's scenario
  // --real-time (the default) or --virtual. Real time is what a user at a
  // real card sees (signals move at their own frequency between commands);
  // virtual time is deterministic, for tests and reproducible runs.
  bool virtual_time = false;
  // The machine: the machine service (the default; what one run sets, the
  // next one finds), or one of this run's own (--private, and always with
  // --virtual). With the service, --scenario is used when trbdaq has to
  // start it.
  bool private_machine = false;
};

class Session {
 public:
  explicit Session(const SessionOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Brings up the simulated machine for the devices configured now (the
  // scenario file's cards, or a card for each configured device). Throws
  // std::runtime_error with a readable message when the scenario is bad.
  void Start();
  // After the configuration changed: the machine is built again for it.
  void Restart();
  bool started() const;

  // Whether the cards are the machine service's.
  bool uses_service() const;

  // Seconds of machine time since the session started (the wall clock with
  // the service).
  double Seconds() const;
  // ISO 8601 wall-clock time of a machine time, for CSV timestamps.
  std::string Timestamp(double seconds) const;

  std::string hive_path() const;

  // The device opened for the rest of the session (so that what the
  // library keeps per device, such as the digital output shadows, lasts from
  // one command of a script to the next); the result of DeviceOpen.
  std::uint32_t OpenDevice(std::uint32_t device_number, std::uintptr_t* handle);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trbdaq
