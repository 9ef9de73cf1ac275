/*
 * Measures time from the object's construction on the monotonic clock, and blocks threads until a
 * condition holds or a time-out passes. A wait tests its predicate, then sleeps until Notify()
 * moves the generation on. Whoever changes what a predicate reads must call Notify() afterwards,
 * or a sleeping wait will not look again before its deadline.
 */
#include "wall_clock_time_source.h"

#include <thread>

namespace trbwin32 {
namespace {

// Longer time-outs are treated as waiting forever (they would overflow the
// clock's time points, and nobody waits a century).
constexpr std::uint64_t kLongestFiniteWaitNs = 100ull * 365 * 24 * 3600 * 1000000000ull;

}  // namespace

WallClockTimeSource::WallClockTimeSource() : start_(std::chrono::steady_clock::now()) {}

std::uint64_t WallClockTimeSource::NowNs() {
  auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void WallClockTimeSource::SleepNs(std::uint64_t ns) {
  if (ns == 0) {
    std::this_thread::yield();
    return;
  }
  if (ns > kLongestFiniteWaitNs) {
    WaitUntil([] { return false; }, platform::kWaitForever);
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

bool WallClockTimeSource::WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) {
  const bool forever = timeout_ns > kLongestFiniteWaitNs;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::nanoseconds(forever ? 0 : static_cast<std::int64_t>(timeout_ns));
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      // Read before `ready` runs: a Notify() arriving during the test then makes the generations
      // differ, and the loop tests again instead of sleeping through it.
      seen = generation_;
    }
    // `ready` runs without our mutex: it takes the platform's own lock.
    if (ready()) return true;
    std::unique_lock lock(mutex_);
    while (generation_ == seen) {
      if (forever) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
                 generation_ == seen) {
        lock.unlock();
        // One last test at the deadline, again without our mutex, decides the result.
        return ready();
      }
    }
  }
}

void WallClockTimeSource::Notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

}  // namespace trbwin32
