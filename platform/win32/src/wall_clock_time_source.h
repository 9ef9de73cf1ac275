// The default time: the host's monotonic clock, and a condition variable on
// which waits sleep until Notify() or their deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/time_source.h"

namespace trbwin32 {

class WallClockTimeSource final : public platform::TimeSource {
 public:
  WallClockTimeSource();

  std::uint64_t NowNs() override;
  void SleepNs(std::uint64_t ns) override;
  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override;
  void Notify() override;

 private:
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // bumped by Notify(), guarded by mutex_
};

}  // namespace trbwin32
