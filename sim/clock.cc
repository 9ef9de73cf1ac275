// The machine clock and its scheduler (see clock.h for the rules).
//
// Pending events live in an EventQueue (a heap over pooled slots). In real
// time it is guarded by the internal mutex `m`, which the background thread
// waits on. In virtual mode the event lock guards it: virtual time only moves
// with that lock held, and nearly every schedule and cancel comes from an
// event or a port access that holds it already, so the queue costs no
// further lock operation per event (taking a recursive mutex the thread
// holds is a count). The time itself is an atomic, so reading it and
// charging costs take no lock: in virtual mode it is the machine's time, in
// real time the floor the charges have reached (the machine's time is the
// later of it and the wall clock). `next_due` mirrors, in real time, the
// time of the earliest pending event for the lock-free "anything due?" test
// of CatchUp.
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
// Virtual mode: the clock whose event lock this thread holds for the whole
// of an AdvanceTo or RunNext (its queue needs no locking meanwhile).
thread_local const void* tl_queue_owner = nullptr;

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

  class QueueLock {
   public:
    explicit QueueLock(Impl& impl) : impl_(impl), locked_(impl_.LockQueue()) {}
    ~QueueLock() {
      if (locked_) impl_.UnlockQueue();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

   private:
    Impl& impl_;
    const bool locked_;
  };

  const ClockMode mode;
  std::recursive_mutex own_lock;
  std::recursive_mutex* event_lock = nullptr;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // Virtual: the machine's time. Real time: the floor the charges have
  // reached.
  std::atomic<Nanos> time{0};
  std::atomic<Nanos> next_due{kNever};

  // Guards everything below in real time (the event lock does in virtual
  // mode; see QueueLock).
  std::mutex m;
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
  // See Clock::Charge.
  void Charge(Nanos d) {
    Nanos cur = time.load(std::memory_order_relaxed);
    if (mode == ClockMode::kVirtual) {
      while (!time.compare_exchange_weak(cur, SaturatingAdd(cur, d), std::memory_order_relaxed)) {
      }
      return;
    }
    // Real time: at least the present machine time plus the cost.
    const Nanos wall = Wall();
    while (!time.compare_exchange_weak(cur, SaturatingAdd(std::max(wall, cur), d),
                                       std::memory_order_relaxed)) {
    }
  }
  // The queue's guard: the event lock in virtual mode (nothing to take when
  // this thread is moving the clock, see EventLockScope), `m` in real time.
  // Returns whether it took a lock.
  bool LockQueue() {
    if (mode == ClockMode::kVirtual) {
      if (tl_queue_owner == this) return false;
      event_lock->lock();
    } else {
      m.lock();
    }
    return true;
  }
  void UnlockQueue() {
    if (mode == ClockMode::kVirtual) {
      event_lock->unlock();
    } else {
      m.unlock();
    }
  }

  // Virtual mode: holds the event lock and marks this thread as the one
  // moving the clock.
  class EventLockScope {
   public:
    explicit EventLockScope(Impl& impl) : lock_(*impl.event_lock), saved_(tl_queue_owner) {
      tl_queue_owner = &impl;
    }
    ~EventLockScope() { tl_queue_owner = saved_; }
    EventLockScope(const EventLockScope&) = delete;
    EventLockScope& operator=(const EventLockScope&) = delete;

   private:
    std::lock_guard<std::recursive_mutex> lock_;
    const void* saved_;
  };

  // With the queue locked, after the queue changed (real time only; virtual
  // mode does not look at next_due).
  void UpdateNextDueLocked() {
    if (mode == ClockMode::kVirtual) return;
    Nanos at = kNever;
    queue.NextTime(&at);
    next_due.store(at, std::memory_order_relaxed);
  }

  // Virtual mode, with the event lock held by this thread for the whole of
  // an AdvanceTo or RunNext (the queue needs no other guard): runs the
  // earliest event if it is due by `limit`, moving the time to it first.
  bool RunDueVirtual(Nanos limit) {
    Nanos at = 0;
    std::uint32_t slot = 0;
    EventFunction* fn = queue.TakeDue(limit, &at, &slot);
    if (fn == nullptr) return false;
    RaiseTo(at);
    {
      RunningScope scope(this, at);
      (*fn)();
    }
    queue.Release(slot);
    return true;
  }

  // Real time: runs every event due by the machine's time, in order. The
  // event lock must be held; the queue's own lock is taken once per event
  // (the slot of the event that ran goes back as the next one is taken),
  // never while an event runs.
  void RunDueNow() {
    bool ran_one = false;  // and its slot, `ran_slot`, is not yet released
    std::uint32_t ran_slot = 0;
    for (bool ran = true; ran;) {
      ran = false;
      batch_wall = WallNow();
      const Nanos limit = std::max(batch_wall, time.load(std::memory_order_relaxed));
      for (;;) {
        Nanos at = 0;
        std::uint32_t slot = 0;
        EventFunction* fn;
        {
          std::lock_guard<std::mutex> lk(m);
          if (ran_one) queue.Release(ran_slot);
          ran_one = false;
          fn = queue.TakeDue(limit, &at, &slot);
          UpdateNextDueLocked();
        }
        if (fn == nullptr) break;
        {
          RunningScope scope(this, at);
          (*fn)();
        }
        // Ended before the slot goes back, outside the queue's lock (the
        // callable's captures may schedule as they go).
        fn->Reset();
        ran_one = true;
        ran_slot = slot;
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
      if (due > now && due - now <= kRealTimeBatch) {
        // No longer than a batch: an event scheduled meanwhile waits no
        // longer than the batch would have made it wait anyway, so the
        // thread sleeps without being woken (wake_at 0: nobody notifies).
        // A plain sleep costs the host one system call; a timed wait on
        // the condition variable costs two, since the mutex it takes back
        // counts as contended.
        wake_at = 0;
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
        lk.lock();
        continue;
      }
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

Clock::Clock(ClockMode mode, std::recursive_mutex* event_lock)
    : impl_(new Impl(mode)),
      mode_(mode),
      time_(&impl_->time),
      event_lock_(event_lock != nullptr ? event_lock : &impl_->own_lock) {
  impl_->event_lock = event_lock_;
  if (mode == ClockMode::kRealTime) {
    impl_->thread = std::thread([this] { impl_->ThreadLoop(); });
  }
}

Clock::~Clock() {
  Stop();
  delete impl_;
}

Nanos Clock::RealTimeNow() const { return impl_->Now(); }

EventId Clock::ScheduleAt(Nanos at, EventFunction fn) {
  EventId id;
  bool wake = false;
  {
    Impl::QueueLock lk(*impl_);
    at = std::max(at, impl_->Now());
    id = impl_->queue.Push(at, std::move(fn));
    if (impl_->mode == ClockMode::kRealTime) {
      if (at < impl_->next_due.load(std::memory_order_relaxed)) {
        impl_->next_due.store(at, std::memory_order_relaxed);
      }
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
  Impl::QueueLock lk(*impl_);
  if (impl_->queue.Cancel(id)) impl_->UpdateNextDueLocked();
}

std::optional<Nanos> Clock::NextEventTime() const {
  Impl::QueueLock lk(*impl_);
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
  Impl::EventLockScope big(*impl_);
  const Nanos target = std::max(t, impl_->time.load(std::memory_order_relaxed));
  while (impl_->RunDueVirtual(target)) {
  }
  impl_->RaiseTo(t);
}

void Clock::CatchUpRealTime() {
  if (InEvent()) return;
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

void Clock::Charge(Nanos d) { impl_->Charge(d); }

bool Clock::ChargeInEvent(Nanos d) {
  if (!impl_->InEvent()) return false;
  impl_->Charge(d);
  return true;
}

bool Clock::RunNext(Nanos limit) {
  if (impl_->mode != ClockMode::kVirtual || InEvent()) return false;
  Impl::EventLockScope big(*impl_);
  return impl_->RunDueVirtual(limit);
}

bool Clock::InEvent() const { return impl_->InEvent(); }

Nanos Clock::current_event_time() const { return InEvent() ? tl_running.time : Now(); }

void Clock::SetScheduleHook(std::function<void()> hook) {
  Impl::QueueLock lk(*impl_);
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
