// Where the platform's time comes from. By default the wall clock; the
// simulated machine installs its clock here, so GetTickCount, Sleep and every
// wait with a time-out follow virtual time in tests.
#pragma once

#include <cstdint>
#include <functional>

#include "win32/types.h"

namespace platform {

inline constexpr std::uint64_t kWaitForever = UINT64_MAX;

class TimeSource {
 public:
  virtual ~TimeSource() = default;

  // Nanoseconds since the machine started. Never goes backwards.
  virtual std::uint64_t NowNs() = 0;

  // Sleep(): lets `ns` of time pass. A virtual clock runs the machine's due
  // events meanwhile; the wall clock sleeps.
  virtual void SleepNs(std::uint64_t ns) = 0;

  // Blocks until `ready()` returns true (then true) or `timeout_ns` has passed
  // (then false). `ready` is called without platform locks held, from the
  // waiting thread, whenever Notify() is called or time moves. A virtual clock
  // runs the machine's events up to the deadline while it waits; with
  // kWaitForever and nothing scheduled it blocks until Notify().
  virtual bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) = 0;

  // Something a waiter may be waiting for has changed (an event was set, an
  // overlapped operation completed). Callable from any thread.
  virtual void Notify() = 0;
};

// Installs `source` (not owned) as the platform's time; nullptr restores the
// wall clock. Not to be called while another thread waits.
WIN32_API void SetTimeSource(TimeSource* source);
WIN32_API TimeSource& GetTimeSource();

}  // namespace platform
