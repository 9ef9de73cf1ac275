// The machine clock: event order, cancel, re-entrancy, late events, the
// clock-time source and real-time mode.
#include "sim/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock_queue.h"
#include "sim/clock_time_source.h"

namespace sim {
namespace {

TEST(ClockTest, RunsEventsInTimeOrderTiesInSchedulingOrder) {
  struct Case {
    Nanos at;
    char name;
  };
  // Scheduled in this order; expected to run sorted by time, stable.
  const std::vector<Case> schedule = {{30, 'a'}, {10, 'b'}, {20, 'c'}, {10, 'd'},
                                      {30, 'e'}, {0, 'f'},  {20, 'g'}};
  Clock clock;
  std::string ran;
  std::vector<Nanos> times;
  for (const Case& c : schedule) {
    clock.ScheduleAt(c.at, [&, c] {
      ran += c.name;
      times.push_back(clock.Now());
    });
  }
  clock.AdvanceTo(25);
  EXPECT_EQ(ran, "fbdcg");
  EXPECT_EQ(clock.Now(), 25u);
  clock.AdvanceTo(30);
  EXPECT_EQ(ran, "fbdcgae");
  EXPECT_EQ(times, (std::vector<Nanos>{0, 10, 10, 20, 20, 30, 30}));
  EXPECT_FALSE(clock.NextEventTime().has_value());
}

TEST(ClockTest, CancelAndPastTimes) {
  Clock clock;
  clock.AdvanceTo(100);
  int runs = 0;
  EventId keep = clock.ScheduleAt(150, [&] { runs += 1; });
  EventId drop = clock.ScheduleAt(120, [&] { runs += 10; });
  EventId past = clock.ScheduleAt(5, [&] { runs += 100; });  // clamped to now
  EXPECT_NE(keep, 0u);
  EXPECT_EQ(clock.NextEventTime(), std::optional<Nanos>(100));
  clock.Cancel(drop);
  clock.Cancel(drop);       // twice: ignored
  clock.Cancel(987654321);  // unknown: ignored
  clock.AdvanceTo(100);
  EXPECT_EQ(runs, 100);
  clock.Cancel(past);  // already ran: ignored
  clock.AdvanceTo(200);
  EXPECT_EQ(runs, 101);
  clock.AdvanceTo(50);  // never backwards
  EXPECT_EQ(clock.Now(), 200u);
}

TEST(ClockTest, EventsScheduledByEventsRunInTheSameAdvanceWhenDue) {
  Clock clock;
  std::vector<Nanos> ticks;
  std::function<void()> tick = [&] {
    ticks.push_back(clock.Now());
    if (ticks.size() < 5) clock.ScheduleIn(10, tick);
  };
  clock.ScheduleAt(10, tick);
  clock.AdvanceTo(35);
  EXPECT_EQ(ticks, (std::vector<Nanos>{10, 20, 30}));
  clock.AdvanceTo(1000);
  EXPECT_EQ(ticks, (std::vector<Nanos>{10, 20, 30, 40, 50}));
}

// An event that costs time (an interrupt handler doing port I/O) does not run
// other events from inside itself; the events it overtakes run afterwards,
// in order, and see their scheduled time through current_event_time().
TEST(ClockTest, TimeCostInsideAnEventOnlyRecordsTheCost) {
  Clock clock;
  std::string log;
  clock.ScheduleAt(10, [&] {
    log += "A<";
    EXPECT_TRUE(clock.InEvent());
    clock.AdvanceBy(20);  // nested: records the cost, runs nothing
    log += ">";
    EXPECT_EQ(clock.Now(), 30u);
  });
  clock.ScheduleAt(15, [&] {
    log += "B";
    EXPECT_EQ(clock.Now(), 30u);
    EXPECT_EQ(clock.current_event_time(), 15u);
  });
  clock.ScheduleAt(40, [&] { log += "C"; });
  EXPECT_FALSE(clock.InEvent());
  clock.AdvanceTo(12);
  // B was due at 15 > 12 but overtaken: it stays for the next advance.
  EXPECT_EQ(log, "A<>");
  EXPECT_EQ(clock.Now(), 30u);
  clock.AdvanceBy(1);
  EXPECT_EQ(log, "A<>B");
  clock.AdvanceTo(40);
  EXPECT_EQ(log, "A<>BC");
}

TEST(ClockTest, ChargeMovesTimeWithoutRunningEventsAndRunNextRunsOne) {
  Clock clock;
  int runs = 0;
  clock.ScheduleAt(5, [&] { ++runs; });
  clock.ScheduleAt(6, [&] { ++runs; });
  clock.Charge(10);
  EXPECT_EQ(clock.Now(), 10u);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(clock.RunNext(4));
  EXPECT_TRUE(clock.RunNext(100));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clock.Now(), 10u);
  clock.AdvanceTo(10);
  EXPECT_EQ(runs, 2);
}

TEST(ClockTest, EventsRunWithTheEventLockHeld) {
  std::recursive_mutex lock;
  Clock clock(ClockMode::kVirtual, &lock);
  bool held_elsewhere = true;
  clock.ScheduleAt(1, [&] {
    // Another thread cannot take the lock while the event runs.
    std::thread t([&] { held_elsewhere = !lock.try_lock(); });
    t.join();
  });
  clock.AdvanceTo(1);
  EXPECT_TRUE(held_elsewhere);
}

// The pool reuses slots: an id whose event ran or was cancelled must never
// reach the event that took its slot, and cancelled entries (left in the
// heap, then swept out in bulk) must not disturb the order of the rest.
TEST(EventQueueTest, StaleIdsMissReusedSlotsAndCancelledEntriesLeaveOrderIntact) {
  EventQueue queue;
  std::string ran;
  auto pop_all = [&](Nanos limit) {
    Nanos at = 0;
    EventFunction fn;
    while (queue.PopDue(limit, &at, &fn)) fn();
  };
  const EventId first = queue.Push(10, [&] { ran += 'a'; });
  EXPECT_NE(first, 0u);
  pop_all(10);
  const EventId reused = queue.Push(20, [&] { ran += 'b'; });  // takes a's slot
  EXPECT_FALSE(queue.Cancel(first));                           // a already ran
  const EventId cancelled = queue.Push(30, [&] { ran += 'X'; });
  EXPECT_TRUE(queue.Cancel(cancelled));
  EXPECT_FALSE(queue.Cancel(cancelled));
  queue.Push(30, [&] { ran += 'c'; });  // takes the cancelled one's slot
  EXPECT_FALSE(queue.Cancel(cancelled));
  EXPECT_FALSE(queue.Cancel(0));
  EXPECT_FALSE(queue.Cancel(0xFFFFFFFF00000005ull));  // a slot that never existed

  // Many cancellations far ahead, interleaved with events that stay: the
  // sweep of dead entries keeps the survivors in (time, scheduling) order.
  std::vector<EventId> doomed;
  for (int i = 0; i < 500; ++i) {
    doomed.push_back(queue.Push(1000 + i, [&] { ran += 'X'; }));
    if (i % 100 == 0) queue.Push(40 + i / 100, [&, i] { ran += static_cast<char>('d' + i / 100); });
  }
  for (EventId id : doomed) EXPECT_TRUE(queue.Cancel(id));
  EXPECT_EQ(queue.size(), 7u);
  Nanos next = 0;
  ASSERT_TRUE(queue.NextTime(&next));
  EXPECT_EQ(next, 20u);
  pop_all(UINT64_MAX);
  EXPECT_EQ(ran, "abcdefgh");
  EXPECT_FALSE(queue.NextTime(&next));
  EXPECT_FALSE(queue.Cancel(reused));  // b ran
}

// A callable too large to keep inline still runs, and is destroyed once.
TEST(EventQueueTest, LargeCallablesRunAndAreReleased) {
  auto alive = std::make_shared<int>(0);
  {
    EventQueue queue;
    std::array<std::uint64_t, 16> big{};
    big[15] = 7;
    int sum = 0;
    queue.Push(1, [&sum, big, alive] { sum += static_cast<int>(big[15]); });
    queue.Push(2, [alive] {});  // never run: destroyed with the queue
    EXPECT_EQ(alive.use_count(), 3);
    Nanos at = 0;
    EventFunction fn;
    ASSERT_TRUE(queue.PopDue(1, &at, &fn));
    fn();
    fn.Reset();
    EXPECT_EQ(sum, 7);
    EXPECT_EQ(alive.use_count(), 2);
  }
  EXPECT_EQ(alive.use_count(), 1);
}

TEST(ClockTimeSourceTest, SleepAdvancesAndTickQueriesCost) {
  Clock clock;
  ClockTimeSource source(clock, 3);
  int runs = 0;
  clock.ScheduleAt(5 * kMillisecond, [&] { ++runs; });
  source.SleepNs(5 * kMillisecond);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(source.NowNs(), 5 * kMillisecond + 3);
  EXPECT_EQ(source.NowNs(), 5 * kMillisecond + 6);
}

TEST(ClockTimeSourceTest, WaitUntilRunsEventsUntilReadyOrDeadline) {
  struct Case {
    Nanos event_at;
    Nanos timeout;
    bool expect_ready;
    Nanos expect_now;
  };
  const Case cases[] = {
      {2 * kMillisecond, 10 * kMillisecond, true, 2 * kMillisecond},     // event before deadline
      {20 * kMillisecond, 10 * kMillisecond, false, 10 * kMillisecond},  // after the deadline
      {10 * kMillisecond, 10 * kMillisecond, true, 10 * kMillisecond},   // exactly at it
      {3 * kMillisecond, platform::kWaitForever, true, 3 * kMillisecond},
  };
  for (const Case& c : cases) {
    Clock clock;
    ClockTimeSource source(clock, 0);
    bool flag = false;
    int checks_after_flag = 0;
    clock.ScheduleAt(c.event_at, [&] { flag = true; });
    // Unrelated events before: ready() is asked after each.
    clock.ScheduleAt(1 * kMillisecond, [] {});
    bool got = source.WaitUntil(
        [&] {
          if (flag) ++checks_after_flag;
          return flag;
        },
        c.timeout);
    EXPECT_EQ(got, c.expect_ready) << c.event_at;
    EXPECT_EQ(clock.Now(), c.expect_now) << c.event_at;
    if (got) {
      EXPECT_EQ(checks_after_flag, 1);
    }
  }
}

TEST(ClockTimeSourceTest, WaitForeverWithNothingScheduledBlocksUntilNotify) {
  Clock clock;
  ClockTimeSource source(clock, 0);
  std::atomic<bool> flag{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flag = true;
    source.Notify();
  });
  EXPECT_TRUE(source.WaitUntil([&] { return flag.load(); }, platform::kWaitForever));
  other.join();
  EXPECT_EQ(clock.Now(), 0u);  // no virtual time passed
}

TEST(ClockTimeSourceTest, WaitForeverWakesWhenAnotherThreadSchedules) {
  Clock clock;
  ClockTimeSource source(clock, 0);
  std::atomic<bool> flag{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.ScheduleIn(kMillisecond, [&] { flag = true; });
  });
  EXPECT_TRUE(source.WaitUntil([&] { return flag.load(); }, platform::kWaitForever));
  other.join();
  EXPECT_EQ(clock.Now(), kMillisecond);
}

// Real time: an event 20 ms ahead runs on the background thread, not before
// its time and well within a generous bound.
TEST(ClockRealTimeTest, BackgroundThreadRunsDueEvents) {
  std::recursive_mutex lock;
  Clock clock(ClockMode::kRealTime, &lock);
  std::mutex m;
  std::condition_variable cv;
  bool ran = false;
  Nanos ran_at = 0;
  auto wall_start = std::chrono::steady_clock::now();
  Nanos scheduled = clock.Now() + 20 * kMillisecond;
  clock.ScheduleAt(scheduled, [&] {
    std::lock_guard<std::mutex> lk(m);
    ran = true;
    ran_at = clock.Now();
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(m);
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return ran; }));
  auto wall = std::chrono::steady_clock::now() - wall_start;
  EXPECT_GE(ran_at, scheduled);
  EXPECT_GE(wall, std::chrono::milliseconds(19));
  clock.Stop();
}

// Real time: what the machine schedules is no business of a waiter (the
// background thread runs it); only a Notify wakes one. Another thread
// schedules a burst of events while the waiter blocks; ready() is asked
// when the wait begins and after the Notify that ends it, not per schedule.
TEST(ClockRealTimeTest, SchedulingDoesNotWakeWaiters) {
  std::recursive_mutex lock;
  Clock clock(ClockMode::kRealTime, &lock);
  ClockTimeSource source(clock);
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::atomic<int> asked{0};
  std::thread scheduler([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) clock.ScheduleIn(kSecond + i, [] {});
    done = true;
    source.Notify();
  });
  EXPECT_TRUE(source.WaitUntil(
      [&] {
        ++asked;
        go = true;
        return done.load();
      },
      platform::kWaitForever));
  scheduler.join();
  EXPECT_LE(asked.load(), 4);  // the first look, the Notify's, and room for spurious wake-ups
  clock.Stop();
}

// A stream of real-time events every `period`, each scheduled from its
// predecessor's nominal time (as a pacer's are) and each costing
// `host_cost` of the host's time (spun) and `machine_cost` of the
// machine's (charged). Remembers how many ran and the time of the last.
// Going, it stops the clock's background thread, which would otherwise
// run its events after it (a test that fails an ASSERT leaves early).
class EventStream {
 public:
  EventStream(Clock& clock, Nanos period, Nanos host_cost, Nanos machine_cost)
      : clock_(clock), period_(period), host_cost_(host_cost), machine_cost_(machine_cost) {}
  ~EventStream() {
    End();
    clock_.Stop();
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  void Start() { Next(clock_.Now() + period_.load()); }
  void set_host_cost(Nanos cost) { host_cost_ = cost; }
  void set_period(Nanos period) { period_ = period; }
  // Later events do nothing and schedule no further one.
  void End() { ended_ = true; }
  int ran() const { return ran_.load(); }
  Nanos last_at() const { return last_at_.load(); }

 private:
  void Next(Nanos at) {
    clock_.ScheduleAt(at, [this, at] { Run(at); });
  }
  void Run(Nanos at) {
    if (ended_) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(host_cost_.load());
    while (std::chrono::steady_clock::now() < end) {
    }
    if (machine_cost_ > 0) clock_.ChargeInEvent(machine_cost_);
    last_at_ = at;
    ++ran_;
    Next(at + period_.load());
  }

  Clock& clock_;
  std::atomic<Nanos> period_;
  std::atomic<Nanos> host_cost_;
  const Nanos machine_cost_;
  std::atomic<bool> ended_{false};
  std::atomic<int> ran_{0};
  std::atomic<Nanos> last_at_{0};
};

// Host time since it was made, in nanoseconds. Made before the clock it is
// held against, it is never behind that clock's wall clock.
class HostTime {
 public:
  Nanos operator()() const {
    return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - start_)
                                  .count());
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Takes `lock` once `ready()` holds, before `deadline`; false if it could
// not.
template <typename Ready>
bool TakeOnce(std::recursive_mutex& lock, Ready ready,
              std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready() && lock.try_lock()) return true;
    std::this_thread::yield();
  }
  return false;
}

// Real time on a machine whose events cannot keep up: events every 10 us
// that each cost 30 us, of the host's time (a debugger, an emulator, a
// loaded host) or of the machine's own (interrupt handlers slower than
// their interrupts). The clock's thread must still let go of the machine
// lock between batches, and a catch-up on the accessing thread must end, so
// that a program on the machine goes on and can be stopped. (Were it not
// so, the deadline ends the stream and the test fails instead of hanging.)
TEST(ClockRealTimeTest, EventsTooCostlyToKeepUpWithStillLetOthersIn) {
  for (const bool host_cost : {true, false}) {
    SCOPED_TRACE(host_cost ? "the host's time" : "the machine's time");
    std::recursive_mutex lock;
    Clock clock(ClockMode::kRealTime, &lock);
    const Nanos cost = 30 * kMicrosecond;
    EventStream stream(clock, 10 * kMicrosecond, host_cost ? cost : 0, host_cost ? 0 : cost);
    stream.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const bool got = TakeOnce(
        lock, [&] { return stream.ran() > 0; }, deadline);
    if (got) {
      lock.unlock();
      clock.CatchUp();
    }
    const bool caught_up = std::chrono::steady_clock::now() < deadline;
    stream.End();
    EXPECT_TRUE(got);
    EXPECT_TRUE(caught_up);
    clock.Stop();
  }
}

// Interrupt handlers that cost the machine more than their period, after
// the machine sat idle: the machine is overloaded in its own time, but its
// time does not run away from the wall clock (each call may move it on by
// the span of its backlog, which such handlers keep short), neither with
// only the background thread running the events nor with a program
// catching up on them as fast as it can.
TEST(ClockRealTimeTest, HandlersCostlierThanTheirPeriodDoNotRunTheMachineAway) {
  for (const bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled" : "not polled");
    const HostTime host_now;
    std::recursive_mutex lock;
    Clock clock(ClockMode::kRealTime, &lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EventStream stream(clock, 10 * kMicrosecond, 0, 30 * kMicrosecond);
    stream.Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      if (polled) {
        clock.CatchUp();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const Nanos now = clock.Now();
    const Nanos host = host_now();
    EXPECT_LT(now, host + Clock::kRealTimeLead);
    EXPECT_GT(stream.ran(), 0);
  }
}

// A host too slow for its events: the machine's time waits for them (no
// more than the lead past the last one run) rather than following the wall
// clock away from them, so that a look at the machine has a lead's worth
// of events to run at most, not a backlog growing with every look; and the
// machine is then behind the wall clock, not pretending to keep up.
TEST(ClockRealTimeTest, AHostTooSlowForItsEventsLeavesTheMachineBehind) {
  const HostTime host_now;
  std::recursive_mutex lock;
  Clock clock(ClockMode::kRealTime, &lock);
  constexpr Nanos kPeriod = 10 * kMicrosecond;
  EventStream stream(clock, kPeriod, 30 * kMicrosecond, 0);
  stream.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ASSERT_TRUE(TakeOnce(
      lock, [&] { return stream.ran() >= 5000; }, deadline));
  const Nanos now = clock.Now();
  const Nanos last = stream.last_at();
  const Nanos host = host_now();
  lock.unlock();
  stream.End();
  EXPECT_LE(now, last + kPeriod + Clock::kRealTimeLead);
  EXPECT_LT(now + Clock::kRealTimeLead, host);
  clock.Stop();
}

// A machine left behind by a host too slow for it catches up with the wall
// clock once the host keeps up again (events every 10 us that cost a fifth
// of their period, so that a batch always leaves some due, or free ones
// every 5 ms), within a second (at a quarter faster than the wall clock,
// 50 ms take 200 ms), whether the background thread runs the events or a
// program polling the machine does.
TEST(ClockRealTimeTest, AMachineLeftBehindCatchesUpOnceTheHostKeepsUp) {
  struct Case {
    bool polled;
    Nanos period_after;
    Nanos cost_after;
  };
  for (const Case c :
       {Case{false, 10 * kMicrosecond, 2 * kMicrosecond}, Case{false, 5 * kMillisecond, 0},
        Case{true, 10 * kMicrosecond, 2 * kMicrosecond}, Case{true, 5 * kMillisecond, 0}}) {
    const bool polled = c.polled;
    SCOPED_TRACE(polled ? "polled" : "not polled");
    SCOPED_TRACE(c.period_after);
    const HostTime host_now;
    std::recursive_mutex lock;
    Clock clock(ClockMode::kRealTime, &lock);
    EventStream stream(clock, 10 * kMicrosecond, 30 * kMicrosecond, 0);
    stream.Start();
    // How far behind the wall clock the machine is once it is `lag` behind
    // (or at `deadline`), polling it meanwhile if so asked.
    const auto behind_by = [&](Nanos lag, bool more,
                               std::chrono::steady_clock::time_point deadline) {
      for (;;) {
        const Nanos now = clock.Now();
        const Nanos host = host_now();
        const Nanos behind = host - std::min(host, now);
        if ((more ? behind >= lag : behind <= lag) || std::chrono::steady_clock::now() > deadline) {
          return behind;
        }
        if (polled) {
          clock.CatchUp();
        } else {
          std::this_thread::yield();
        }
      }
    };
    const auto now = std::chrono::steady_clock::now;
    ASSERT_GE(behind_by(50 * kMillisecond, true, now() + std::chrono::seconds(20)),
              50 * kMillisecond)
        << "never fell behind";
    stream.set_host_cost(c.cost_after);
    stream.set_period(c.period_after);
    EXPECT_LE(behind_by(Clock::kRealTimeBatch, false, now() + std::chrono::seconds(1)),
              Clock::kRealTimeBatch)
        << "did not catch up";
    stream.End();
    clock.Stop();
  }
}

// A host that keeps up but ran nothing for a while (the machine lock held
// for 100 ms, as a descheduled thread would leave it) catches up with the
// wall clock: the machine does not stay behind.
TEST(ClockRealTimeTest, AHostThatWasOnlyLateCatchesUp) {
  const HostTime host_now;
  std::recursive_mutex lock;
  Clock clock(ClockMode::kRealTime, &lock);
  EventStream stream(clock, 10 * kMicrosecond, 0, 0);
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    stream.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stream.last_at() + kMillisecond < host_now() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const Nanos now = clock.Now();
  const Nanos host = host_now();
  stream.End();
  EXPECT_LT(host, now + 25 * kMillisecond);
  clock.Stop();
}

// Real time with the background thread stopped (a host that never runs it)
// and the machine's time held back by its events: a thread that waits for
// the machine's time runs them itself, so that its wait ends with the
// events run (but for the lead's worth the machine's time may be past
// them): on a host that keeps up in about the time waited, on one too slow
// for them in a few times that (0.3 s and 1.2 s here). Sleeping the whole
// remainder before it ran a lead's worth, a wait grew with its square: the
// 300 ms one took 2.1 s with free events, the 400 ms one 4.7 s with dear
// ones.
TEST(ClockRealTimeTest, WaitsRunTheEventsThatHoldTheMachineBack) {
  constexpr Nanos kPeriod = 10 * kMicrosecond;
  struct Case {
    Nanos event_cost;
    bool sleep;  // AdvanceBy, or WaitUntil with a time-out
    Nanos wait;
    std::chrono::milliseconds at_most;
  };
  for (const Case c :
       {Case{0, true, 300 * kMillisecond, std::chrono::milliseconds(1500)},
        Case{0, false, 300 * kMillisecond, std::chrono::milliseconds(1500)},
        Case{12 * kMicrosecond, true, 400 * kMillisecond, std::chrono::milliseconds(3000)}}) {
    SCOPED_TRACE(c.sleep ? "AdvanceBy" : "WaitUntil with a time-out");
    SCOPED_TRACE(c.event_cost);
    Clock clock(ClockMode::kRealTime);
    ClockTimeSource source(clock);
    EventStream stream(clock, kPeriod, c.event_cost, 0);
    stream.Start();
    clock.Stop();
    const Nanos start = clock.Now();
    const auto host_start = std::chrono::steady_clock::now();
    if (c.sleep) {
      clock.AdvanceBy(c.wait);
    } else {
      EXPECT_FALSE(source.WaitUntil([] { return false; }, c.wait));
    }
    const auto took = std::chrono::steady_clock::now() - host_start;
    EXPECT_GE(clock.Now(), start + c.wait);
    EXPECT_GE(static_cast<Nanos>(stream.ran()), (c.wait - Clock::kRealTimeLead) / kPeriod - 1);
    EXPECT_LT(took, c.at_most);
    stream.End();
  }
}

// Real time: the background thread waits on its condition variable for an
// event a second away; an earlier one scheduled meanwhile wakes it, and
// runs in its time, not with the later one.
TEST(ClockRealTimeTest, AnEarlierEventWakesALongWait) {
  std::recursive_mutex lock;
  Clock clock(ClockMode::kRealTime, &lock);
  std::atomic<bool> late_ran{false};
  std::atomic<bool> early_ran{false};
  std::atomic<bool> early_first{false};
  clock.ScheduleIn(kSecond, [&] { late_ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // into its long wait
  const auto host_start = std::chrono::steady_clock::now();
  clock.ScheduleIn(5 * kMillisecond, [&] {
    early_first = !late_ran;
    early_ran = true;
  });
  const auto deadline = host_start + std::chrono::seconds(5);
  while (!early_ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const auto took = std::chrono::steady_clock::now() - host_start;
  EXPECT_TRUE(early_ran);
  EXPECT_TRUE(early_first);
  EXPECT_LT(took, std::chrono::milliseconds(500));
  clock.Stop();
}

TEST(ClockRealTimeTest, AdvanceToWaitsForTheWallClock) {
  Clock clock(ClockMode::kRealTime);
  Nanos target = clock.Now() + 5 * kMillisecond;
  clock.AdvanceTo(target);
  EXPECT_GE(clock.Now(), target);
  ClockTimeSource source(clock);
  Nanos before = source.NowNs();
  EXPECT_FALSE(source.WaitUntil([] { return false; }, 2 * kMillisecond));
  EXPECT_GE(source.NowNs() - before, 2 * kMillisecond);
}

}  // namespace
}  // namespace sim
