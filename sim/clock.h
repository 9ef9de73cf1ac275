// The simulated machine's time: one clock in nanoseconds and one scheduler of
// timed events (pacer ticks, conversion ends, counter edges, DMA transfers,
// interrupts). Chip models never read the host clock; they are given time.
//
// Two modes:
//  - virtual (tests, benchmarks, deterministic): time moves only when the
//    program does something that costs time (a port access, a tick query, a
//    Sleep, a wait with a time-out);
//  - real time (tools): the clock follows the wall clock and a background
//    thread runs due events.
//
// Every method may be called from any thread; events run with the machine
// lock (Machine::mutex()) held, in time order, ties in scheduling order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace sim {

using Nanos = std::uint64_t;

inline constexpr Nanos kMicrosecond = 1000;
inline constexpr Nanos kMillisecond = 1000 * kMicrosecond;
inline constexpr Nanos kSecond = 1000 * kMillisecond;

// Opaque handle of a scheduled event; 0 is never a valid id.
using EventId = std::uint64_t;

enum class ClockMode { kVirtual, kRealTime };

class Clock {
 public:
  explicit Clock(ClockMode mode = ClockMode::kVirtual);
  ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  ClockMode mode() const;
  Nanos Now() const;

  // Runs `fn` at time `at` (clamped to Now()). Returns its id.
  EventId ScheduleAt(Nanos at, std::function<void()> fn);
  EventId ScheduleIn(Nanos delay, std::function<void()> fn);
  // Cancels a pending event; unknown or already-run ids are ignored.
  void Cancel(EventId id);
  std::optional<Nanos> NextEventTime() const;

  // Virtual mode: runs every event due up to `t`, in order, then sets Now()
  // to `t` (never backwards). Called from inside an event it only records the
  // time cost; the outermost call runs the events. Real-time mode: waits for
  // the wall clock to reach `t` while the background thread runs events.
  void AdvanceTo(Nanos t);
  void AdvanceBy(Nanos d);

  // Real time only: starts and stops the background thread that runs due
  // events (started by the constructor in that mode).
  void Stop();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace sim
