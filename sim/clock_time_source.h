// The platform's time taken from the machine clock: GetTickCount, Sleep and
// every wait with a time-out follow virtual time in tests and the wall clock
// in real-time mode. Install it with platform::SetTimeSource(&source) (and
// SetTimeSource(nullptr) before it goes).
//
// Virtual mode:
//  - NowNs charges tick_cost (a tick query is not free on a real machine; a
//    busy wait on the tick count would otherwise never end) without running
//    events, so it is safe to call with platform locks held;
//  - SleepNs advances the clock, running the machine's events;
//  - WaitUntil runs the machine's events one at a time up to the deadline,
//    asking ready() after each; with nothing scheduled before the deadline it
//    moves the clock to the deadline (false unless ready), and with
//    kWaitForever and nothing scheduled at all it blocks until Notify() or
//    until something is scheduled.
// Real-time mode: the wall clock; WaitUntil blocks on a condition variable
// until Notify() or the deadline. What the machine schedules does not wake
// it (the background thread runs the events; a waiter only cares about what
// they signal, which comes with a Notify()). While the machine's time is
// held back by its own events (Clock::HeldBack: a host that cannot keep
// up), a wait with a time-out runs them itself, so that it ends.
//
// ready() is called without the machine lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/time_source.h"
#include "sim/clock.h"

namespace sim {

class ClockTimeSource : public platform::TimeSource {
 public:
  static constexpr Nanos kDefaultTickCost = 1 * kMicrosecond;

  explicit ClockTimeSource(Clock& clock, Nanos tick_cost = kDefaultTickCost);
  ~ClockTimeSource() override;

  std::uint64_t NowNs() override;
  void SleepNs(std::uint64_t ns) override;
  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override;
  void Notify() override;

 private:
  Clock& clock_;
  Nanos tick_cost_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;  // bumped by Notify, guarded by m_
  // Virtual waits blocked because nothing is scheduled at all: only then
  // does a schedule have to wake anyone.
  std::atomic<int> idle_waiters_{0};
};

}  // namespace sim
