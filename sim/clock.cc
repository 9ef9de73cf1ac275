// The machine clock and its scheduler (see clock.h for the rules).
//
// Pending events live in an EventQueue (a heap over pooled slots) guarded by
// the internal mutex `m`. The time itself is an atomic, so reading it and
// charging costs take no lock: in virtual mode it is the machine's time, in
// real time the floor the charges have reached (the machine's time is the
// later of it and the wall clock). `next_due` mirrors the time of the
// earliest pending event for the lock-free "anything due?" test of CatchUp.
#include "sim/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace sim {
namespace {

constexpr Nanos kNever = UINT64_MAX;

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

Nanos SaturatingAdd(Nanos a, Nanos b) { return b > kNever - a ? kNever : a + b; }

}  // namespace

struct Clock::Impl {
  explicit Impl(ClockMode m) : mode(m) {}

  const ClockMode mode;
  std::recursive_mutex own_lock;
  std::recursive_mutex* event_lock = nullptr;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // Virtual: the machine's time. Real time: the floor the charges have
  // reached.
  std::atomic<Nanos> time{0};
  std::atomic<Nanos> next_due{kNever};

  std::mutex m;  // guards everything below
  std::condition_variable cv;
  EventQueue queue;
  std::function<void()> hook;
  bool stop = false;
  std::thread thread;
  // Real time: the background thread sleeps until `wake_at` (0 while it
  // runs events: no need to wake it then) and runs no batch before
  // `batch_floor`.
  Nanos wake_at = 0;
  Nanos batch_floor = 0;
  // Real time: the wall clock read when the running batch of events began
  // (guarded by the event lock). Events see the machine's time as the later
  // of it and the charges: a batch runs as if at one instant of the wall
  // clock, moved on by the work its events do, and the host's clock is not
  // read per event.
  Nanos batch_wall = 0;

  Nanos WallNow() const {
    auto d = std::chrono::steady_clock::now() - start;
    return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  bool InEvent() const { return tl_running.clock == this; }
  // The wall clock as the calling thread sees it (real time).
  Nanos Wall() const { return InEvent() ? batch_wall : WallNow(); }
  Nanos Now() const {
    const Nanos t = time.load(std::memory_order_relaxed);
    return mode == ClockMode::kVirtual ? t : std::max(Wall(), t);
  }
  // Moves `time` on to at least `t`.
  void RaiseTo(Nanos t) {
    Nanos cur = time.load(std::memory_order_relaxed);
    while (cur < t && !time.compare_exchange_weak(cur, t, std::memory_order_relaxed)) {
    }
  }
  // With m held, after the queue changed.
  void UpdateNextDueLocked() {
    Nanos at = kNever;
    queue.NextTime(&at);
    next_due.store(at, std::memory_order_relaxed);
  }

  bool PopDue(Nanos limit, Nanos* at, EventFunction* fn) {
    std::lock_guard<std::mutex> lk(m);
    const bool popped = queue.PopDue(limit, at, fn);
    UpdateNextDueLocked();
    return popped;
  }

  // Runs one event; the event lock must be held.
  void RunEvent(Nanos at, EventFunction& fn) {
    RunningScope scope(this, at);
    fn();
  }

  // Real time: runs every event due by the machine's time, in order. The
  // event lock must be held.
  void RunDueNow() {
    for (bool ran = true; ran;) {
      ran = false;
      batch_wall = WallNow();
      const Nanos limit = std::max(batch_wall, time.load(std::memory_order_relaxed));
      Nanos at = 0;
      EventFunction fn;
      while (PopDue(limit, &at, &fn)) {
        RunEvent(at, fn);
        fn.Reset();
        ran = true;
      }
    }
  }

  void ThreadLoop() {
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      Nanos next = kNever;
      if (!queue.NextTime(&next)) {
        wake_at = kNever;
        cv.wait(lk);
        continue;
      }
      const Nanos due = std::max(next, batch_floor);
      const Nanos now = Now();
      if (due > now) {
        wake_at = due;
        // Far-away events (or "never") are waited for in bounded steps.
        cv.wait_for(lk, std::chrono::nanoseconds(std::min<Nanos>(due - now, 3600 * kSecond)));
        continue;
      }
      wake_at = 0;
      // Events are taken and run under the event lock, so a thread that
      // catches up on its own (CatchUp) never runs them out of order.
      lk.unlock();
      {
        std::lock_guard<std::recursive_mutex> big(*event_lock);
        RunDueNow();
      }
      lk.lock();
      batch_floor = SaturatingAdd(Now(), kRealTimeBatch);
    }
  }
};

Clock::Clock(ClockMode mode) : Clock(mode, nullptr) {}

Clock::Clock(ClockMode mode, std::recursive_mutex* event_lock) : impl_(new Impl(mode)) {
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

Nanos Clock::Now() const { return impl_->Now(); }

EventId Clock::ScheduleAt(Nanos at, EventFunction fn) {
  EventId id;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lk(impl_->m);
    at = std::max(at, impl_->Now());
    id = impl_->queue.Push(at, std::move(fn));
    if (at < impl_->next_due.load(std::memory_order_relaxed)) {
      impl_->next_due.store(at, std::memory_order_relaxed);
    }
    if (impl_->mode == ClockMode::kRealTime) {
      const Nanos due = std::max(at, impl_->batch_floor);
      if (due < impl_->wake_at) {
        impl_->wake_at = due;
        wake = true;
      }
    }
    if (impl_->hook) impl_->hook();
  }
  if (wake) impl_->cv.notify_one();
  return id;
}

EventId Clock::ScheduleIn(Nanos delay, EventFunction fn) {
  return ScheduleAt(SaturatingAdd(Now(), delay), std::move(fn));
}

void Clock::Cancel(EventId id) {
  std::lock_guard<std::mutex> lk(impl_->m);
  if (impl_->queue.Cancel(id)) impl_->UpdateNextDueLocked();
}

std::optional<Nanos> Clock::NextEventTime() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  Nanos at = 0;
  if (!impl_->queue.NextTime(&at)) return std::nullopt;
  return at;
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
    impl_->RaiseTo(t);
    return;
  }
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  const Nanos target = std::max(t, impl_->time.load(std::memory_order_relaxed));
  Nanos at = 0;
  EventFunction fn;
  while (impl_->PopDue(target, &at, &fn)) {
    impl_->RaiseTo(at);
    impl_->RunEvent(at, fn);
    fn.Reset();
  }
  impl_->RaiseTo(t);
}

void Clock::CatchUp() {
  if (impl_->mode != ClockMode::kRealTime || InEvent()) return;
  if (impl_->next_due.load(std::memory_order_relaxed) > impl_->Now()) return;
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  impl_->RunDueNow();
}

void Clock::AdvanceBy(Nanos d) {
  if (impl_->mode == ClockMode::kVirtual && InEvent()) {
    // Inside an event only the cost is recorded (see AdvanceTo).
    Nanos cur = impl_->time.load(std::memory_order_relaxed);
    while (
        !impl_->time.compare_exchange_weak(cur, SaturatingAdd(cur, d), std::memory_order_relaxed)) {
    }
    return;
  }
  AdvanceTo(SaturatingAdd(Now(), d));
}

void Clock::Charge(Nanos d) {
  Nanos cur = impl_->time.load(std::memory_order_relaxed);
  if (impl_->mode == ClockMode::kVirtual) {
    while (
        !impl_->time.compare_exchange_weak(cur, SaturatingAdd(cur, d), std::memory_order_relaxed)) {
    }
    return;
  }
  // Real time: at least the present machine time plus the cost.
  const Nanos wall = impl_->Wall();
  while (!impl_->time.compare_exchange_weak(cur, SaturatingAdd(std::max(wall, cur), d),
                                            std::memory_order_relaxed)) {
  }
}

bool Clock::RunNext(Nanos limit) {
  if (impl_->mode != ClockMode::kVirtual || InEvent()) return false;
  std::lock_guard<std::recursive_mutex> big(*impl_->event_lock);
  Nanos at = 0;
  EventFunction fn;
  if (!impl_->PopDue(limit, &at, &fn)) return false;
  impl_->RaiseTo(at);
  impl_->RunEvent(at, fn);
  return true;
}

std::recursive_mutex& Clock::event_lock() const { return *impl_->event_lock; }

bool Clock::InEvent() const { return impl_->InEvent(); }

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
