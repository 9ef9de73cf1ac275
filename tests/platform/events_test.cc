// Events and waits: reset kinds, the lowest signalled index, time-outs in
// virtual time, failures, the event namespace and waits from several threads.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/object_counts.h"
#include "platform/testing/manual_time_source.h"

namespace {

using platform::testing::ManualTimeSource;

// Both flags go straight to CreateEventA as its manual-reset and initial-state arguments, so
// {true, false} is a manual-reset event that starts clear.
struct EventSpec {
  bool manual;
  bool signalled;
};

// One row of the wait table. `events` and `signalled_after` run in parallel, so a row must give as
// many end states as it has events: the check loop indexes the second list by the first one's
// length.
struct WaitCase {
  const char* name;
  std::vector<EventSpec> events;
  bool wait_all;
  // Milliseconds, while elapsed_ns is in nanoseconds: a timeout of 25 that runs out takes 25 *
  // 1,000,000 = 25'000'000.
  DWORD timeout_ms;
  DWORD expected;
  std::vector<bool> signalled_after;  // each event's state after the wait
  std::uint64_t elapsed_ns;           // virtual time the wait took
};

class WaitTableTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTableTest, ReturnsAndConsumesAsTheSystemDoes) {
  const WaitCase& c = GetParam();
  // Must exist before the wait starts, so that the timeout runs on this clock. The elapsed time is
  // compared with NowNs() directly, which relies on the clock starting at 0 in every case.
  ManualTimeSource time;
  std::vector<HANDLE> handles;
  for (const EventSpec& spec : c.events) {
    handles.push_back(CreateEventA(nullptr, spec.manual, spec.signalled, nullptr));
    ASSERT_NE(handles.back(), nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), c.wait_all,
                                   c.timeout_ms),
            c.expected);
  EXPECT_EQ(time.NowNs(), c.elapsed_ns);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // A wait with a zero timeout serves as the probe of the state. It resets an auto-reset event
    // itself, so each event is probed just once, after the wait under test.
    EXPECT_EQ(WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0, c.signalled_after[i])
        << "event " << i;
    CloseHandle(handles[i]);
  }
}

constexpr bool kManual = true;
constexpr bool kAuto = false;
constexpr bool kSet = true;
constexpr bool kClear = false;

// In the lowest-index row events 1, 2 and 3 are set: the wait returns WAIT_OBJECT_0 + 1 and resets
// event 1, while event 2 stays set although it is auto-reset too. In the wait-all row that times
// out, the set auto-reset event must stay set, because a wait-all takes nothing until all its
// events are ready. The lambda makes the row's name part of the test's name, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Events, WaitTableTest,
    testing::Values(
        WaitCase{"ManualStaysSignalled", {{kManual, kSet}}, false, 0, WAIT_OBJECT_0, {true}, 0},
        WaitCase{"AutoIsConsumed", {{kAuto, kSet}}, false, 0, WAIT_OBJECT_0, {false}, 0},
        WaitCase{"LowestIndexWinsAndOnlyItIsConsumed",
                 {{kAuto, kClear}, {kAuto, kSet}, {kAuto, kSet}, {kManual, kSet}},
                 false,
                 INFINITE,
                 WAIT_OBJECT_0 + 1,
                 {false, false, true, true},
                 0},
        WaitCase{"ZeroTimeoutReturnsAtOnce",
                 {{kAuto, kClear}, {kManual, kClear}},
                 false,
                 0,
                 WAIT_TIMEOUT,
                 {false, false},
                 0},
        WaitCase{"TimeoutLetsItsTimePass",
                 {{kAuto, kClear}, {kManual, kClear}},
                 false,
                 25,
                 WAIT_TIMEOUT,
                 {false, false},
                 25'000'000},
        WaitCase{"WaitAllNeedsEveryOne",
                 {{kAuto, kSet}, {kManual, kClear}},
                 true,
                 10,
                 WAIT_TIMEOUT,
                 {true, false},
                 10'000'000},
        WaitCase{"WaitAllConsumesTheAutoOnes",
                 {{kAuto, kSet}, {kManual, kSet}},
                 true,
                 10,
                 WAIT_OBJECT_0,
                 {false, true},
                 0}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(EventsTest, EventSetDuringTheWaitEndsItAtThatTime) {
  ManualTimeSource time;
  HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // At() takes nanoseconds and the wait takes milliseconds: the set is due at 7 ms of a 50 ms
  // wait, so the clock must stop at 7'000'000 and not run on to 50'000'000.
  time.At(7'000'000, [&] { SetEvent(done); });
  HANDLE both[] = {idle, done};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 50), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(time.NowNs(), 7'000'000u);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);  // consumed by the wait

  // Set after the deadline: the wait times out, the event arrives later.
  time.At(20'000'000, [&] { SetEvent(done); });
  EXPECT_EQ(WaitForSingleObject(done, 10), WAIT_TIMEOUT);
  // The wait began at 7 ms and ran out at 7 + 10 = 17 ms. At() counts from the clock's zero, not
  // from now, so the set at 20 ms is still 3 ms ahead.
  EXPECT_EQ(time.NowNs(), 17'000'000u);
  // Lands exactly on the due time, 17 + 3 = 20 ms, so a callback due at the new time itself must
  // run. It also has to run before `done` is closed, since it captures the handle by reference.
  time.Advance(3'000'000);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  CloseHandle(idle);
  CloseHandle(done);
}

TEST(EventsTest, ResetEventClearsAndSetEventWakes) {
  // Manual-reset, so the probes leave the state alone and each result shows just what ResetEvent
  // or SetEvent did.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

// `count` is passed to the wait as it stands, while the array behind it has 65 entries in every
// row, so even the count of 65 stays within the array.
struct FailureCase {
  const char* name;
  DWORD count;
  bool null_array;
  HANDLE bad;  // put at index 1 of two handles; nullptr: none
  DWORD error;
};

TEST(EventsTest, BadCountsAndHandlesFailTheWait) {
  // Signalled and placed at index 0, so a wait that stopped at the first ready handle would
  // succeed. WAIT_FAILED therefore shows that the handle at index 1 is checked as well.
  HANDLE good = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // A handle of another kind: a GHND block is moveable, so GlobalAlloc returns a handle and not
  // the block's address. The event calls must tell it from an event.
  HGLOBAL memory = GlobalAlloc(GHND, 16);
  const FailureCase cases[] = {
      {"count 0", 0, false, nullptr, ERROR_INVALID_PARAMETER},
      {"count 65", 65, false, nullptr, ERROR_INVALID_PARAMETER},
      {"null array", 1, true, nullptr, ERROR_INVALID_PARAMETER},
      {"null handle", 2, false, nullptr, ERROR_INVALID_HANDLE},
      {"closed handle", 2, false, closed, ERROR_INVALID_HANDLE},
      {"memory handle", 2, false, memory, ERROR_INVALID_HANDLE},
      {"invalid handle value", 2, false, INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE},
      {"made-up value", 2, false, reinterpret_cast<HANDLE>(std::uintptr_t{0x7654320}),
       ERROR_INVALID_HANDLE},
  };
  for (const FailureCase& c : cases) {
    std::vector<HANDLE> handles(65, good);
    // The count 65 row puts a null handle here too, yet expects ERROR_INVALID_PARAMETER, so the
    // count is judged before the handles.
    handles[1] = c.bad;
    // Cleared for each row, or the same code left by the row before could pass for this one's.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.null_array ? nullptr : handles.data(), FALSE, 0),
              WAIT_FAILED)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  SetLastError(0);
  EXPECT_FALSE(SetEvent(memory));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ResetEvent(closed));
  EXPECT_FALSE(CloseHandle(closed));
  // CloseHandle must refuse the memory handle and leave the block alone, because GlobalFree still
  // has to release it.
  EXPECT_FALSE(CloseHandle(memory));
  GlobalFree(memory);
  CloseHandle(good);
}

TEST(EventsTest, SixtyFourHandlesAreAllowedAndTheLastCanWin) {
  std::vector<HANDLE> handles;
  handles.reserve(64);
  // Just the event at index 63 starts set, so the expected result is WAIT_OBJECT_0 + 63, the
  // highest index a wait can return.
  for (int i = 0; i < 64; ++i) handles.push_back(CreateEventA(nullptr, TRUE, i == 63, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(64, handles.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST(EventsTest, NamedEventIsSharedAndKeepsItsKind) {
  // A stale error is planted so that ERROR_SUCCESS below proves the call resets it. Callers tell a
  // new event from an existing one by this value.
  SetLastError(ERROR_INVALID_DATA);
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "QEL_EVT_TEST_SHARED0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // Creating it again opens the same auto-reset event, whatever is asked.
  HANDLE second = CreateEventA(nullptr, TRUE, TRUE, "QEL_EVT_TEST_SHARED0");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The second call asked for a set, manual-reset event. Had its initial state been taken, this
  // wait would succeed; had its kind been taken, the last wait on `first` would.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // initial state kept

  HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, "QEL_EVT_TEST_SHARED0");
  ASSERT_NE(opened, nullptr);
  SetEvent(opened);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // auto reset by that wait

  // The name lives while any handle is open.
  CloseHandle(first);
  CloseHandle(second);
  // Both handles from CreateEventA are closed by now, so `opened` alone keeps the name alive.
  HANDLE again = OpenEventA(EVENT_ALL_ACCESS, FALSE, "QEL_EVT_TEST_SHARED0");
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  CloseHandle(opened);
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "QEL_EVT_TEST_SHARED0"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(EventsTest, OpenEventOfAnAbsentNameFails) {
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "QEL_EVT_BUFCHANGE3"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Names are case-sensitive, as the system's object names are.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "QEL_EVT_OVERRUN3");
  // The event is held open until the end of the test, so this fails because of the spelling and
  // not because the event is gone.
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "qel_evt_overrun3"), nullptr);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(event);
}

TEST(EventsTest, HandlesFitThirtyTwoBitFieldsAndAreAllClosed) {
  // Counts are compared as differences from this reading, so handles that were already open in the
  // process don't matter.
  const platform::ObjectCounts before = platform::CountObjects();
  std::vector<HANDLE> handles;
  for (int i = 0; i < 100; ++i) {
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_NE(value, 0u);
    // A larger value would lose its upper bits in the cast below, and SetEvent would then get a
    // different handle value.
    EXPECT_LE(value, 0xFFFFFFFFu);
    // Carried through a 32-bit record field and back.
    const std::uint32_t field = static_cast<std::uint32_t>(value);
    EXPECT_TRUE(SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(field))));
    handles.push_back(h);
  }
  EXPECT_EQ(platform::CountObjects().event_handles, before.event_handles + 100);
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(platform::CountObjects().event_handles, before.event_handles);
}

// Each SetEvent of an auto-reset event releases exactly one of the threads
// waiting on it; a manual-reset event releases them all.
TEST(EventsThreadsTest, AutoResetReleasesOneWaiterPerSet) {
  constexpr int kWaiters = 4;
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE ack = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Nothing sets this event. It sits at index 0 so that a waiter released by `go` must report
  // index 1.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  waiters.reserve(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      HANDLE handles[] = {never, go};
      if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        ++woken;
        SetEvent(ack);
      }
    });
  }
  // Sets must go one at a time. An auto-reset event doesn't count them: two sets with no waiter in
  // between would merge into one, and a waiter would block for good. Waiting for `ack` shows that
  // the set was taken before the next one is made.
  for (int round = 1; round <= kWaiters; ++round) {
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(ack, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(go, 0), WAIT_TIMEOUT) << "the set was consumed once";
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
  CloseHandle(go);
  CloseHandle(ack);
  CloseHandle(never);
}

TEST(EventsThreadsTest, ManualResetReleasesEveryWaiter) {
  constexpr int kWaiters = 4;
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, "QEL_EVT_TEST_GATE");
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  waiters.reserve(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      // `gate` stays open until the threads are joined, so the name can be found however late a
      // thread starts. SYNCHRONIZE is the right that waiting needs.
      HANDLE mine = OpenEventA(SYNCHRONIZE, FALSE, "QEL_EVT_TEST_GATE");
      if (WaitForSingleObject(mine, INFINITE) == WAIT_OBJECT_0) ++passed;
      CloseHandle(mine);
    });
  }
  // There is no need to know that the threads are waiting yet: the event stays set, so a late one
  // passes straight through.
  SetEvent(gate);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), kWaiters);
  CloseHandle(gate);
}

TEST(EventsThreadsTest, VirtualTimeWaitWakesOnSetFromAnotherThread) {
  ManualTimeSource time;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] { SetEvent(event); });
  // No timeout and no scheduled callback can end this wait, so the set from the real thread has
  // to. The clock still reading 0 afterwards shows that the wait used no virtual time.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(time.NowNs(), 0u);
  CloseHandle(event);
}

}  // namespace
