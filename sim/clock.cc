// The machine clock and its scheduler (see clock.h for the rules).
//
// Pending events live in an ordered map keyed by (time, id); ids grow with
// every schedule, so equal times run in scheduling order. Cancel removes the
// entry through an id -> time index.
#include "sim/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

namespace sim {
namespace {

// What the current thread is doing for which clock: set while an event runs.
struct RunningEvent {
  const void* clock = nullptr;
  Nanos time = 0;
};
thread_local RunningEvent tl_running;

class RunningScope {
 public:
  RunningScope(const void* clock, Nanos time) : saved_(tl_running) {
    tl_running.clock = clock;
    tl_running.time = time;
  }
  ~RunningScope() { tl_running = saved_; }

 private:
  RunningEvent saved_;
};

}  // namespace

struct Clock::Impl {
  using Key = std::pair<Nanos, EventId>;

  ClockMode mode;
  std::recursive_mutex own_lock;
  std::recursive_mutex* event_lock;

  mutable std::mutex m;  // guards everything below
  std::condition_variable cv;
  std::map<Key, std::function<void()>> queue;
  std::unordered_map<EventId, Nanos> index;
  EventId next_id = 1;
  Nanos now = 0;  // virtual mode
  // Real time: the time the port accesses have reached (Charge); the
  // machine's time is the later of it and the wall clock.
  Nanos floor = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::function<void()> hook;
  bool stop = false;
  std::thread thread;

  Nanos WallNow() const {
    auto d = std::chrono::steady_clock::now() - start;
    return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  Nanos NowLocked() const { return mode == ClockMode::kVirtual ? now : std::max(WallNow(), floor); }

  // Takes the earliest event due at or before `limit`; m must be held.
  bool PopDue(Nanos limit, Nanos* at, std::function<void()>* fn) {
    if (queue.empty()) return false;
    auto it = queue.begin();
    if (it->first.first > limit) return false;
    *at = it->first.first;
    *fn = std::move(it->second);
    index.erase(it->first.second);
    queue.erase(it);
    return true;
  }

  void RunEvent(Nanos at, std::function<void()>& fn) {
    std::lock_guard<std::recursive_mutex> big(*event_lock);
    RunningScope scope(this, at);
    fn();
  }

  void ThreadLoop() {
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      if (queue.empty()) {
        cv.wait(lk);
        continue;
      }
      Nanos at = queue.begin()->first.first;
      Nanos now = NowLocked();
      if (at > now) {
        // Far-away events (or "never") are waited for in bounded steps.
        Nanos wait = std::min<Nanos>(at - now, 3600 * kSecond);
        cv.wait_for(lk, std::chrono::nanoseconds(wait));
        continue;
      }
      // Events are taken and run under the event lock, so a thread that
      // catches up on its own (CatchUp) never runs them out of order.
      lk.unlock();
      {
        std::lock_guard<std::recursive_mutex> big(*event_lock);
        RunDueNow();
      }
      lk.lock();
    }
  }

  // Real time: runs every event due by the machine's time, in order. The
  // event lock must be held.
  void RunDueNow() {
    for (;;) {
      Nanos when = 0;
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lk(m);
        if (!PopDue(NowLocked(), &when, &fn)) return;
      }
      RunEvent(when, fn);
    }
  }
};

Clock::Clock(ClockMode mode) : Clock(mode, nullptr) {}

Clock::Clock(ClockMode mode, std::recursive_mutex* event_lock) : impl_(new Impl) {
  impl_->mode = mode;
  impl_->event_lock = event_lock != nullptr ? event_lock : &impl_->own_lock;
  if (mode == ClockMode::kRealTime) {
    impl_->thread = std::thread([this] { impl_->ThreadLoop(); });
  }
}

Clock::~Clock() {
  Stop();
  delete impl_;
}

ClockMode Clock::mode() const { return impl_->mode; }

Nanos Clock::Now() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->NowLocked();
}

EventId Clock::ScheduleAt(Nanos at, std::function<void()> fn) {
  EventId id;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(impl_->m);
    at = std::max(at, impl_->NowLocked());
    id = impl_->next_id++;
    impl_->queue.emplace(Impl::Key{at, id}, std::move(fn));
    impl_->index.emplace(id, at);
    hook = impl_->hook;
  }
  if (impl_->mode == ClockMode::kRealTime) impl_->cv.notify_all();
  if (hook) hook();
  return id;
}

EventId Clock::ScheduleIn(Nanos delay, std::function<void()> fn) {
  Nanos now = Now();
  Nanos at = delay > UINT64_MAX - now ? UINT64_MAX : now + delay;
  return ScheduleAt(at, std::move(fn));
}

void Clock::Cancel(EventId id) {
  std::lock_guard<std::mutex> lk(impl_->m);
  auto it = impl_->index.find(id);
  if (it == impl_->index.end()) return;
  impl_->queue.erase(Impl::Key{it->second, id});
  impl_->index.erase(it);
}

std::optional<Nanos> Clock::NextEventTime() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  if (impl_->queue.empty()) return std::nullopt;
  return impl_->queue.begin()->first.first;
}

void Clock::AdvanceTo(Nanos t) {
  if (impl_->mode == ClockMode::kRealTime) {
    if (InEvent()) return;
    // The machine may be ahead of the wall clock (Charge): then the wait
    // lasts until the wall clock has caught up with `t`.
    for (Nanos now = Now(); now < t; now = Now()) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(t - now));
    }
    return;
  }
  if (InEvent()) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->now = std::max(impl_->now, t);
    return;
  }
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  Nanos target;
  {
    std::lock_guard<std::mutex> lk(impl_->m);
    target = std::max(t, impl_->now);
  }
  for (;;) {
    Nanos at = 0;
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lk(impl_->m);
      if (!impl_->PopDue(target, &at, &fn)) break;
      impl_->now = std::max(impl_->now, at);
    }
    impl_->RunEvent(at, fn);
  }
  std::lock_guard<std::mutex> lk(impl_->m);
  impl_->now = std::max(impl_->now, t);
}

void Clock::CatchUp() {
  if (impl_->mode != ClockMode::kRealTime || InEvent()) return;
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  impl_->RunDueNow();
}

void Clock::AdvanceBy(Nanos d) {
  Nanos now = Now();
  AdvanceTo(d > UINT64_MAX - now ? UINT64_MAX : now + d);
}

void Clock::Charge(Nanos d) {
  std::lock_guard<std::mutex> lk(impl_->m);
  if (impl_->mode == ClockMode::kVirtual) {
    impl_->now += d;
  } else {
    impl_->floor = impl_->NowLocked() + d;
  }
}

bool Clock::RunNext(Nanos limit) {
  if (impl_->mode != ClockMode::kVirtual || InEvent()) return false;
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  Nanos at = 0;
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lk(impl_->m);
    if (!impl_->PopDue(limit, &at, &fn)) return false;
    impl_->now = std::max(impl_->now, at);
  }
  impl_->RunEvent(at, fn);
  return true;
}

bool Clock::InEvent() const { return tl_running.clock == impl_; }

Nanos Clock::current_event_time() const { return InEvent() ? tl_running.time : Now(); }

void Clock::SetScheduleHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(impl_->m);
  impl_->hook = std::move(hook);
}

void Clock::Stop() {
  {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->stop = true;
  }
  impl_->cv.notify_all();
  if (!impl_->thread.joinable()) return;
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();  // stopped from one of its own events
  } else {
    impl_->thread.join();
  }
}

}  // namespace sim
