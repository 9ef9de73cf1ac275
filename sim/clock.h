// The simulated machine's time: one clock in nanoseconds and one scheduler of
// timed events (pacer ticks, conversion ends, counter edges, DMA transfers,
// interrupts). Chip models never read the host clock; they are given time.
//
// Two modes:
//  - virtual (tests, benchmarks, deterministic): time moves only when the
//    program does something that costs time (a port access, a tick query, a
//    Sleep, a wait with a time-out);
//  - real time (tools): the clock follows the wall clock and a background
//    thread runs due events. It never runs slower than the work done on the
//    machine, though: a charged cost (a port access) moves it on at least by
//    that cost, so it is the later of the wall clock (held back on a host
//    that cannot keep up, see below) and the time the charges have reached.
//    A program that polls a card thus sees the card move on at least as
//    fast as on a real bus (2048 status reads take at least 2 ms of machine
//    time), however fast the host runs the reads or however coarse its
//    clock; with CatchUp on every access, what it sees is also independent
//    of when the background thread gets to run.
//
// Real-time batches: a card may raise 100,000 events a second, but nothing
// outside the machine needs each of them on time. The background thread
// wakes at most once per kRealTimeBatch and then runs, in order, every event
// that has fallen due; each event still sees its own scheduled time
// (current_event_time()), and whatever looks at the machine in between (a
// port access, CatchUp) first runs what is due by then. Scheduling wakes the
// thread only when the new event is due before the time it sleeps until; a
// sleep no longer than a batch is not interrupted at all (an event scheduled
// meanwhile is no later than a batch would have made it). Every wake-up
// costs the host a thread switch, which is most of what a real-time
// acquisition costs it: 2 ms batches keep that to a few hundred a second
// while a half of trbdaq's default buffer at 100 kS/s (5 ms) still reaches
// it in time.
//
// What a batch (or a CatchUp) runs: what the wall clock and the charges of
// programs (accesses made outside events) have made due as it starts, and
// what its own events' costs make due as it goes, by as much as the backlog
// it found spans and at least a batch past the wall clock; what an earlier
// batch's events' costs made due waits for the wall clock or for the next
// access. Interrupt handlers that cost more than their interrupts' period
// overload the machine in its own time, as on the hardware: they do not
// hold the machine lock for good nor run its time away from the wall clock
// by themselves (a program polling such a machine moves it on by each
// access and the handler that runs before it, as the hardware would).
//
// A host too slow to keep up (a debugger, an emulator, a loaded machine):
// the machine's time runs no more than kRealTimeLead past the earliest
// event still pending. Where the host cannot run the events as fast as they
// fall due, the machine waits for them, as a slower machine would, instead
// of piling up a backlog every look at it would have to run first: each
// batch and each CatchUp runs at most the lead's worth, a call the host
// took longer to run than the machine time it covered leaves the machine
// behind the wall clock where it ended, the machine lock is let go between
// batches, and programs on the machine go on, if slowly, and can be
// stopped. Its time then runs behind the wall clock (it never goes back:
// what a thread has read stays read); once the host keeps up again it
// catches up, running at most a quarter faster than the wall clock until
// it is back with it. A host that keeps up never comes near the lead, as
// batches run every kRealTimeBatch. A thread that waits for the machine's
// time (AdvanceTo, a wait with a time-out) runs what falls due itself while
// the machine is held back or behind, so that its wait ends even with the
// background thread stopped.
//
// Every method may be called from any thread; events run with the machine
// lock (Machine::mutex()) held, in time order, ties in scheduling order.
//
// The event lock: the Machine hands its recursive mutex to the clock at
// construction (the two-argument constructor). The clock takes it around
// every event it runs, in virtual mode for the whole of an outermost
// AdvanceTo and in real time for a whole batch or CatchUp, so that only one
// thread at a time moves the machine's time. A clock built without a lock
// (tests of the clock alone) uses a private one. The pending events are
// guarded by the event lock itself (events and port accesses hold it
// already, so scheduling from them costs no further lock operation; a
// thread that schedules without it waits for the running AdvanceTo, batch
// or CatchUp). Events may schedule and cancel freely. Lock order: machine
// lock first, then the clock's internal lock (the background thread's
// sleep); never the other way.
//
// Late events: an event may itself cost time (an interrupt handler's port
// accesses). That cost moves Now() on, but the events it overtakes do not run
// from inside the event; the outermost AdvanceTo runs every event due up to
// the larger of its target and the time it started at, and events still
// overdue after that run at the start of the next AdvanceTo (the next port
// access), in their original order. Their scheduled time is available through
// current_event_time() so models can sample inputs at the nominal time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "sim/clock_event_function.h"
#include "sim/clock_queue.h"

namespace sim {

inline constexpr Nanos kMicrosecond = 1000;
inline constexpr Nanos kMillisecond = 1000 * kMicrosecond;
inline constexpr Nanos kSecond = 1000 * kMillisecond;

enum class ClockMode { kVirtual, kRealTime };

class Clock {
 public:
  // Real time: the background thread runs due events at most this often.
  static constexpr Nanos kRealTimeBatch = 2 * kMillisecond;
  // Real time: how far the machine's time may run past its earliest event
  // still pending (see the file comment).
  static constexpr Nanos kRealTimeLead = 10 * kRealTimeBatch;

  explicit Clock(ClockMode mode = ClockMode::kVirtual);
  // `event_lock` (not owned, may be null) is held while events run; see the
  // file comment.
  Clock(ClockMode mode, std::recursive_mutex* event_lock);
  ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  ClockMode mode() const { return mode_; }
  Nanos Now() const {
    return mode_ == ClockMode::kVirtual ? time_->load(std::memory_order_relaxed) : RealTimeNow();
  }

  // Runs `fn` at time `at` (clamped to Now()). Returns its id.
  EventId ScheduleAt(Nanos at, EventFunction fn);
  EventId ScheduleIn(Nanos delay, EventFunction fn);
  // Cancels a pending event; unknown or already-run ids are ignored.
  void Cancel(EventId id);
  std::optional<Nanos> NextEventTime() const;

  // Virtual mode: runs every event due up to `t`, in order, then sets Now()
  // to `t` (never backwards). Called from inside an event it only records the
  // time cost; the outermost call runs the events. Real-time mode: waits
  // until Now() reaches `t` (the wall clock, when the machine is ahead of
  // it) while the background thread runs events; while the machine is held
  // back (HeldBack) the waiting thread runs what is due itself (CatchUp).
  // Called from inside an event it returns at once.
  void AdvanceTo(Nanos t);
  void AdvanceBy(Nanos d);

  // Adds `d` to Now() without running any event. Virtual mode: events that
  // fall due meanwhile run at the next AdvanceTo; for costs charged from
  // places that may hold other locks (a tick query). Real time: Now()
  // becomes at least the present Now() + d, whatever the wall clock does
  // (the work a port access stands for takes that long on the machine);
  // events that fall due run at the next CatchUp or on the background
  // thread. Never blocks on the event lock.
  void Charge(Nanos d);
  // Charge(d) when the calling thread is running one of this clock's events
  // (and true); false, and nothing charged, otherwise. One call for the
  // commonest access, an interrupt handler's.
  bool ChargeInEvent(Nanos d);

  // Virtual mode: runs the earliest pending event if it is due at or before
  // `limit` (moving Now() to its time first), and returns true; returns false
  // when there is none. Lets a waiter look at its condition after each event.
  // Not to be called from inside an event (returns false there).
  bool RunNext(Nanos limit);

  // The lock held while events run (the Machine's mutex, or a private one).
  std::recursive_mutex& event_lock() const { return *event_lock_; }

  // True on the thread that is running an event of this clock, while it runs.
  bool InEvent() const;
  // The scheduled time of the event running on this thread (Now() if none).
  Nanos current_event_time() const;

  // Called after every ScheduleAt/ScheduleIn, from the scheduling thread,
  // with the queue's guard held (so it must not call the clock, and
  // once SetScheduleHook returns the old hook is not running any more): lets
  // a waiter that blocks because nothing was scheduled wake up. One hook;
  // null removes it.
  void SetScheduleHook(std::function<void()> hook);

  // Real time: runs, on the calling thread, every event Now() has reached,
  // so that what a program reads from the machine is as current as the
  // hardware would be however late the background thread is (a heavily
  // loaded host, or a poller that keeps re-taking the machine lock). No
  // effect in virtual mode or inside an event. (Every control request
  // calls it: in virtual mode it is one inline test.)
  void CatchUp() {
    if (mode_ == ClockMode::kRealTime) CatchUpRealTime();
  }

  // Real time: true while the machine's time waits on its own events (a
  // host that cannot keep up; see the file comment) and only running them
  // (CatchUp) moves it on: held back by the lead, or behind the wall clock
  // with events due. False in virtual mode.
  bool HeldBack() const;
  // Real time: how long a thread waiting for the machine's time may sleep
  // before it looks again (and, held back, runs what is due): `want`, or a
  // batch at most while the machine is behind the wall clock. `want` in
  // virtual mode.
  Nanos WaitSlice(Nanos want) const;

  // Real time only: stops the background thread that runs due events
  // (started by the constructor in that mode). Pending events stay pending.
  void Stop();

 private:
  struct Impl;
  Nanos RealTimeNow() const;
  void CatchUpRealTime();

  Impl* impl_;
  // Read on every port access and model step, without a call: the mode,
  // the time kept by impl_ (in virtual mode the machine's time), the event
  // lock.
  const ClockMode mode_;
  const std::atomic<Nanos>* time_;
  std::recursive_mutex* event_lock_;
};

}  // namespace sim
