// A TimeSource for tests that moves only when told, with a small scheduler:
// work scheduled at a time runs when a Sleep or a wait reaches that time.
// A wait that is not satisfied runs the scheduled work up to its deadline
// and then times out at once; only an infinite wait with nothing scheduled
// blocks, until another thread calls Notify().
//
//   platform::testing::ManualTimeSource time;   // installs itself
//   time.At(5'000'000, [&] { SetEvent(event); });
//   EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_OBJECT_0);
//   EXPECT_EQ(time.NowNs(), 5'000'000u);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/time_source.h"

namespace platform::testing {

class ManualTimeSource : public TimeSource {
 public:
  // Installs itself as the platform's time; the destructor restores the
  // wall clock.
  ManualTimeSource() { SetTimeSource(this); }
  ~ManualTimeSource() override { SetTimeSource(nullptr); }
  ManualTimeSource(const ManualTimeSource&) = delete;
  ManualTimeSource& operator=(const ManualTimeSource&) = delete;

  // Runs `work` (on whichever thread moves time past `at_ns`).
  void At(std::uint64_t at_ns, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    scheduled_.emplace(at_ns, std::move(work));
  }

  // Moves time forward by `ns`, running what falls due.
  void Advance(std::uint64_t ns) {
    RunUntil([] { return false; }, Now() + ns);
  }

  std::uint64_t NowNs() override { return Now(); }

  void SleepNs(std::uint64_t ns) override { Advance(ns); }

  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override {
    if (timeout_ns != kWaitForever) {
      return RunUntil(ready, Now() + timeout_ns);
    }
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = notifications_;
      }
      if (ready()) return true;
      if (RunNext()) continue;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return notifications_ != seen || !scheduled_.empty(); });
    }
  }

  void Notify() override {
    {
      std::lock_guard lock(mutex_);
      ++notifications_;
    }
    changed_.notify_all();
  }

  std::uint64_t notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }

 private:
  std::uint64_t Now() {
    std::lock_guard lock(mutex_);
    return now_;
  }

  // Runs the earliest scheduled work, moving time to it. False when nothing
  // is scheduled.
  bool RunNext(std::uint64_t limit = UINT64_MAX) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (scheduled_.empty() || scheduled_.begin()->first > limit) return false;
      auto it = scheduled_.begin();
      if (it->first > now_) now_ = it->first;
      work = std::move(it->second);
      scheduled_.erase(it);
    }
    work();
    return true;
  }

  bool RunUntil(const std::function<bool()>& ready, std::uint64_t deadline) {
    for (;;) {
      if (ready()) return true;
      if (!RunNext(deadline)) break;
    }
    {
      std::lock_guard lock(mutex_);
      if (deadline > now_) now_ = deadline;
    }
    return ready();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t now_ = 0;
  std::uint64_t notifications_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> scheduled_;
};

}  // namespace platform::testing
