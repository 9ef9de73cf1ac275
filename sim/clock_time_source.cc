// platform::TimeSource over the machine clock (see clock_time_source.h).
#include "sim/clock_time_source.h"

#include <chrono>

namespace sim {

ClockTimeSource::ClockTimeSource(Clock& clock, Nanos tick_cost)
    : clock_(clock), tick_cost_(tick_cost) {
  clock_.SetScheduleHook([this] {
    if (idle_waiters_.load() > 0) Notify();
  });
}

ClockTimeSource::~ClockTimeSource() { clock_.SetScheduleHook(nullptr); }

std::uint64_t ClockTimeSource::NowNs() {
  if (clock_.mode() == ClockMode::kVirtual && tick_cost_ > 0) clock_.Charge(tick_cost_);
  return clock_.Now();
}

void ClockTimeSource::SleepNs(std::uint64_t ns) { clock_.AdvanceBy(ns); }

void ClockTimeSource::Notify() {
  {
    std::lock_guard<std::mutex> lk(m_);
    ++generation_;
  }
  cv_.notify_all();
}

bool ClockTimeSource::WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) {
  const bool forever = timeout_ns == platform::kWaitForever;
  const Nanos start = clock_.Now();
  const Nanos deadline =
      forever ? UINT64_MAX : (timeout_ns > UINT64_MAX - start ? UINT64_MAX : start + timeout_ns);

  if (clock_.mode() == ClockMode::kRealTime) {
    for (;;) {
      std::uint64_t gen;
      {
        std::lock_guard<std::mutex> lk(m_);
        gen = generation_;
      }
      if (ready()) return true;
      Nanos now = clock_.Now();
      if (!forever && now >= deadline) return false;
      if (!forever && clock_.HeldBack() && !clock_.InEvent()) {
        // The machine's time is held back by its own events (a host that
        // cannot keep up): a wait with a time-out runs them itself, a lead's
        // worth at a time, so that it ends.
        clock_.CatchUp();
        continue;
      }
      std::unique_lock<std::mutex> lk(m_);
      if (generation_ != gen) continue;
      if (forever) {
        cv_.wait(lk, [&] { return generation_ != gen; });
      } else {
        cv_.wait_for(lk, std::chrono::nanoseconds(clock_.WaitSlice(deadline - now)),
                     [&] { return generation_ != gen; });
      }
    }
  }

  for (;;) {
    std::uint64_t gen;
    {
      std::lock_guard<std::mutex> lk(m_);
      gen = generation_;
    }
    if (ready()) return true;
    if (clock_.RunNext(deadline)) continue;
    // Nothing due before the deadline.
    if (!forever) {
      clock_.AdvanceTo(deadline);
      // Events due exactly at the deadline have run; one last look.
      return ready();
    }
    // Nothing scheduled at all: block until a Notify() or a schedule. The
    // count goes up before the queue is looked at again, so a schedule
    // either shows here or sees the count and notifies.
    ++idle_waiters_;
    if (clock_.NextEventTime().has_value() && !clock_.InEvent()) {
      --idle_waiters_;
      continue;
    }
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [&] { return generation_ != gen; });
    }
    --idle_waiters_;
  }
}

}  // namespace sim
