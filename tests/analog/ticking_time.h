// Time that moves only when the library spends it: each tick-count query
// costs a microsecond, Sleep adds its amount, and a wait runs to its
// time-out. Installed for the object's life. For tests of the library's own
// waits, where no machine runs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/time_source.h"

namespace trbtest {

class TickingTime : public platform::TimeSource {
 public:
  TickingTime() { platform::SetTimeSource(this); }
  ~TickingTime() override { platform::SetTimeSource(nullptr); }
  TickingTime(const TickingTime&) = delete;
  TickingTime& operator=(const TickingTime&) = delete;

  std::uint64_t NowNs() override { return now_ += 1000; }
  void SleepNs(std::uint64_t ns) override {
    now_ += ns;
    slept_ns_ += ns;
  }
  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override {
    if (timeout_ns != platform::kWaitForever) now_ += timeout_ns;
    return ready();
  }
  void Notify() override {}

  std::uint64_t now_ns() const { return now_; }
  std::uint64_t slept_ns() const { return slept_ns_; }
  // Sets the time, so tests can start a busy wait just before the
  // millisecond tick wraps around.
  void set_now_ns(std::uint64_t ns) { now_ = ns; }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t slept_ns_ = 0;
};

}  // namespace trbtest
