// The machine clock and its scheduler (see clock.h for the rules).
//
// Pending events live in an EventQueue (a heap over pooled slots), guarded
// in both modes by the event lock: time only moves on with that lock held
// (virtual time in AdvanceTo, real time in a batch or a CatchUp), and
// nearly every schedule and cancel comes from an event or a port access
// that holds it already, so the queue costs no further lock operation per
// event (taking a recursive mutex the thread holds is a count, and not even
// that on the thread that runs the events). The time itself is an atomic,
// so reading it and charging costs take no lock: in virtual mode it is the
// machine's time, in real time the floor the charges have reached (the
// machine's time is the later of it and the wall clock).
//
// Real time: the background thread never takes the event lock to decide
// how long to sleep. `next_due` mirrors the time of the earliest pending
// event (also for the lock-free "anything due?" test of CatchUp), and
// `wake_at` tells a scheduler whether the thread sleeps on the condition
// variable until a later time and so must be woken (0: it is running
// events, or sleeping no longer than a batch, and nobody wakes it). The
// internal mutex `m` guards only that sleep and `stop`.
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
  // Real time: the latest machine time a thread has read, so that it never
  // goes back, whatever the lead allows later (kept apart from the charges:
  // a read is no work that makes events due).
  mutable std::atomic<Nanos> seen{0};
  // Real time: the floor reached by charges made outside events (a
  // program's port accesses): what they have made due must run before they
  // see the machine. The charges of events themselves (handlers) make due
  // only what falls within their own call.
  std::atomic<Nanos> outside{0};
  // Real time: the earliest pending event's time (kNever: none), kept with
  // the queue.
  std::atomic<Nanos> next_due{kNever};
  // Real time: the machine time the background thread waits on `cv` for
  // (0 while it runs events or sleeps no longer than a batch: no need to
  // wake it then).
  std::atomic<Nanos> wake_at{0};
  // Real time: how far the machine's time has fallen behind the wall clock
  // on a host too slow for its events (see clock.h). Written with the event
  // lock held, read by anyone.
  std::atomic<Nanos> slip{0};

  // Guarded by the event lock (see QueueLock).
  EventQueue queue;
  std::function<void()> hook;

  // Real time: the background thread's sleep and its end.
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;  // guarded by m
  std::thread thread;
  // Real time, the background thread's: the host time before which it runs
  // no further batch.
  Nanos batch_floor = 0;
  // Real time: the wall clock read when the running batch of events began
  // (guarded by the event lock). Events see the machine's time as the later
  // of it and the charges: a batch runs as if at one instant of the wall
  // clock, moved on by the work its events do, and the host's clock is not
  // read per event.
  Nanos batch_wall = 0;
  // Real time: the host time a call of RunDueNow last took something off
  // the slip, and the outside charges' floor the call before found
  // (guarded by the event lock).
  Nanos last_gain_host = 0;
  Nanos last_outside = 0;

  Nanos WallNow() const {
    auto d = std::chrono::steady_clock::now() - start;
    return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  bool InEvent() const { return tl_running.clock == this; }
  // Real time: the wall clock less what the machine has fallen behind.
  Nanos MachineWall(Nanos host) const {
    const Nanos behind = slip.load(std::memory_order_relaxed);
    return host > behind ? host - behind : 0;
  }
  // ... held back to no more than the lead past the earliest pending event
  // (see clock.h).
  Nanos LeadWall(Nanos host) const {
    return std::min(MachineWall(host),
                    SaturatingAdd(next_due.load(std::memory_order_relaxed), kRealTimeLead));
  }
  // ... and never before what a thread has seen.
  Nanos SeenWall(Nanos host) const {
    return std::max(LeadWall(host), seen.load(std::memory_order_relaxed));
  }
  // The wall clock as the calling thread sees it (real time): a batch's
  // instant inside its events.
  Nanos Wall() const { return InEvent() ? batch_wall : SeenWall(WallNow()); }
  Nanos Now() const {
    const Nanos t = time.load(std::memory_order_relaxed);
    if (mode == ClockMode::kVirtual) return t;
    if (InEvent()) return std::max(batch_wall, t);
    // What a thread sees stays seen: the lead may shrink (an earlier event
    // scheduled) but the machine's time does not go back.
    const Nanos wall = SeenWall(WallNow());
    Raise(seen, wall);
    return std::max(wall, t);
  }
  // Moves `a` on to at least `t`.
  static void Raise(std::atomic<Nanos>& a, Nanos t) {
    Nanos cur = a.load(std::memory_order_relaxed);
    while (cur < t && !a.compare_exchange_weak(cur, t, std::memory_order_relaxed)) {
    }
  }
  void RaiseTo(Nanos t) { Raise(time, t); }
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
    Nanos to = SaturatingAdd(std::max(wall, cur), d);
    while (!time.compare_exchange_weak(cur, to, std::memory_order_relaxed)) {
      to = SaturatingAdd(std::max(wall, cur), d);
    }
    if (!InEvent()) Raise(outside, to);
  }
  // The queue's guard: the event lock (nothing to take on the thread that
  // is moving the clock, see QueueOwnerScope). Returns whether it took it.
  bool LockQueue() {
    if (tl_queue_owner == this) return false;
    event_lock->lock();
    return true;
  }
  void UnlockQueue() { event_lock->unlock(); }

  // With the event lock held: marks this thread as the one moving the
  // clock, so that the events it runs reach the queue without a lock
  // operation.
  class QueueOwnerScope {
   public:
    explicit QueueOwnerScope(Impl& impl) : saved_(tl_queue_owner) { tl_queue_owner = &impl; }
    ~QueueOwnerScope() { tl_queue_owner = saved_; }
    QueueOwnerScope(const QueueOwnerScope&) = delete;
    QueueOwnerScope& operator=(const QueueOwnerScope&) = delete;

   private:
    const void* saved_;
  };

  // Virtual mode: holds the event lock and marks this thread as the one
  // moving the clock.
  class EventLockScope {
   public:
    explicit EventLockScope(Impl& impl) : lock_(*impl.event_lock), owner_(impl) {}
    EventLockScope(const EventLockScope&) = delete;
    EventLockScope& operator=(const EventLockScope&) = delete;

   private:
    std::lock_guard<std::recursive_mutex> lock_;
    QueueOwnerScope owner_;
  };

  // With the queue locked, after the queue changed (real time only; virtual
  // mode does not look at next_due).
  void UpdateNextDueLocked() {
    if (mode == ClockMode::kVirtual) return;
    Nanos at = kNever;
    queue.NextTime(&at);
    next_due.store(at);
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

  // Real time, with the event lock held: runs, in order, every event due
  // by the machine's time as this call finds it, and those the events' own
  // costs make due (an interrupt handler's accesses move the machine on,
  // and what falls due meanwhile is due before anything outside the machine
  // looks at it again). The wall clock is read once, and the machine's time
  // goes no further than the lead past the earliest event pending, so every
  // call ends, however slow the host.
  //
  // An event scheduled for a time already past runs at the machine's
  // present, which its predecessors' costs move on, so a batch that catches
  // up on a backlog runs ahead of its start by the backlog's costs (an
  // interrupt handler's few microseconds per sample). The costs may move it
  // on by as much as the backlog the call found spans (what the wall clock
  // made due, and what was charged from outside the machine since the call
  // before), and at least to a batch past the wall clock; what the costs of
  // an earlier call's events made due waits for the wall clock (or for a
  // program's access, whose charge makes it due). Interrupt handlers that
  // cost more than their interrupts' period overload the machine in its own
  // time, as on the hardware; they do not hold the lock for good, nor run
  // the machine away from the wall clock by themselves. (A program that
  // polls such a machine moves it on by each access's cost and the handler
  // that runs before it sees the machine, as the hardware would: an
  // overloaded machine is no real-time one.)
  //
  // A call that took the host longer than the machine time it brought up
  // to date, and left the machine's events more than a batch behind its
  // wall clock, shows a host that cannot keep up (kSlow): the machine falls
  // behind the wall clock where the call left it (slip), so that what looks
  // at it next has only what fell due since then to run, not a backlog that
  // grows with every look.
  // A call the lead held back that the host ran faster than the machine
  // time it covered was merely late (kLate): the next batch catches up at
  // once. A call the host kept up with (it took no more time than the
  // machine time it brought up to date, or left nothing due by the
  // machine's wall clock) takes a quarter of the host time since the last
  // such call (at most a lead's) off the slip: a machine left behind, by a host
  // that could not keep up or by a call preempted for longer than a batch,
  // runs at most a quarter faster than the wall clock until it is back with
  // it.
  enum class Outcome { kKeptUp, kLate, kSlow };
  Outcome RunDueNow() {
    QueueOwnerScope owner(*this);
    const Nanos host = WallNow();
    batch_wall = SeenWall(host);
    const Nanos charged = outside.load(std::memory_order_relaxed);
    const Nanos entry = std::max(batch_wall, charged);
    const Nanos from = std::min(next_due.load(std::memory_order_relaxed), entry);
    const Nanos backlog = std::max(batch_wall - std::min(batch_wall, from),
                                   charged - std::min(charged, std::max(last_outside, batch_wall)));
    last_outside = charged;
    const Nanos most =
        std::max(SaturatingAdd(entry, backlog), SaturatingAdd(batch_wall, kRealTimeBatch));
    for (;;) {
      const Nanos limit = std::max(entry, std::min(time.load(std::memory_order_relaxed), most));
      Nanos at = 0;
      std::uint32_t slot = 0;
      EventFunction* fn = queue.TakeDue(limit, &at, &slot);
      if (fn == nullptr) break;
      {
        RunningScope scope(this, at);
        (*fn)();
      }
      queue.Release(slot);
    }
    UpdateNextDueLocked();
    const Nanos after = WallNow();
    const Nanos machine_wall = MachineWall(after);
    const Nanos behind = slip.load(std::memory_order_relaxed);
    const Nanos took = after - host;
    const Nanos covered = entry - from;
    if (took > covered && machine_wall > SaturatingAdd(entry, kRealTimeBatch)) {
      slip.store(std::max(behind, after - entry), std::memory_order_relaxed);
      last_gain_host = after;
      return Outcome::kSlow;
    }
    if (entry < MachineWall(host)) return Outcome::kLate;
    if (behind == 0) {
      last_gain_host = after;
    } else if (took <= covered || next_due.load(std::memory_order_relaxed) > machine_wall) {
      const Nanos gain = std::min(after - std::min(after, last_gain_host), kRealTimeLead) / 4;
      slip.store(behind - std::min(behind, gain), std::memory_order_relaxed);
      last_gain_host = after;
    }
    return Outcome::kKeptUp;
  }

  // Real time: how long a thread waiting for the machine's time may sleep
  // before it looks again: `want`, but no more than a batch while the
  // machine is behind the wall clock (a host that could not keep up, whose
  // background thread may not keep the machine going).
  Nanos WaitSlice(Nanos want) const {
    return slip.load(std::memory_order_relaxed) == 0 ? want : std::min(want, kRealTimeBatch);
  }

  // Real time: the machine's time waits on its events, and only running
  // them moves it on: held back by the lead, or behind the wall clock with
  // events due by it.
  bool HeldBack() const {
    const Nanos host = WallNow();
    const Nanos next = next_due.load(std::memory_order_relaxed);
    if (SaturatingAdd(next, kRealTimeLead) < MachineWall(host)) return true;
    return slip.load(std::memory_order_relaxed) > 0 && next <= LeadWall(host);
  }

  void ThreadLoop() {
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      const Nanos next = next_due.load();
      const Nanos now = Now();
      const Nanos host = WallNow();
      // The host time the next batch is due at: when the machine's time
      // reaches the earliest event (it follows the wall clock; held back by
      // the lead, the event is due already), and no sooner than a batch
      // after the last.
      Nanos ready = next == kNever ? kNever : next <= now ? host : SaturatingAdd(host, next - now);
      ready = std::max(ready, batch_floor);
      if (ready > host && ready - host <= kRealTimeBatch) {
        // No longer than a batch: an event scheduled meanwhile waits no
        // longer than the batch would have made it wait anyway, so the
        // thread sleeps without being woken (wake_at 0: nobody notifies).
        // A plain sleep costs the host one system call; a timed wait on
        // the condition variable costs two, since the mutex it takes back
        // counts as contended.
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(ready - host));
        lk.lock();
        continue;
      }
      if (ready > host) {
        // Published before next_due is looked at again, as a scheduler
        // publishes next_due before it looks at wake_at: one of the two
        // sees the other, and a scheduler that must wake the thread takes
        // `m` to notify, so no wake-up falls between the look and the wait.
        wake_at.store(next);
        if (next_due.load() == next) {
          // Far-away events (or "never") are waited for in bounded steps.
          cv.wait_for(lk, std::chrono::nanoseconds(std::min<Nanos>(ready - host, 3600 * kSecond)));
        }
        wake_at.store(0);
        continue;
      }
      // Events are taken and run under the event lock, so a thread that
      // catches up on its own (CatchUp) never runs them out of order.
      lk.unlock();
      Outcome outcome;
      {
        std::lock_guard<std::recursive_mutex> big(*event_lock);
        outcome = RunDueNow();
      }
      // A batch that was only late is followed at once by the next, which
      // catches up further (the lock is let go in between).
      batch_floor = outcome == Outcome::kLate ? 0 : SaturatingAdd(WallNow(), kRealTimeBatch);
      lk.lock();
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
    if (impl_->mode == ClockMode::kRealTime && at < impl_->next_due.load()) {
      impl_->next_due.store(at);
      // The background thread waits on the condition variable for a later
      // event: it must look again.
      const Nanos wake_at = impl_->wake_at.load();
      wake = wake_at != 0 && at < wake_at;
    }
    if (impl_->hook) impl_->hook();
  }
  if (wake) {
    // Taken so that the notice cannot fall between the thread's look at
    // next_due and its wait.
    { std::lock_guard<std::mutex> lk(impl_->m); }
    impl_->cv.notify_one();
  }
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
    // lasts until the wall clock has caught up with `t`. Held back by its
    // lead, it moves on only as its events run: the waiting thread runs
    // them itself, a lead's worth at a time, should nobody else (the
    // background thread stopped or starved).
    for (Nanos now = Now(); now < t; now = Now()) {
      if (impl_->HeldBack()) {
        CatchUpRealTime();
      } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(impl_->WaitSlice(t - now)));
      }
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

bool Clock::HeldBack() const { return mode_ == ClockMode::kRealTime && impl_->HeldBack(); }

Nanos Clock::WaitSlice(Nanos want) const {
  return mode_ == ClockMode::kRealTime ? impl_->WaitSlice(want) : want;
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
