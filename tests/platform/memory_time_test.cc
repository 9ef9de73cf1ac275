// Global memory lock counts and handles, the tick count and Sleep over the
// time source, and the debug output buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "platform/debug_output.h"
#include "platform/testing/manual_time_source.h"

namespace {

using platform::testing::ManualTimeSource;

TEST(GlobalMemoryTest, MovableBlockCountsItsLocks) {
  HGLOBAL mem = GlobalAlloc(GHND, 100);
  ASSERT_NE(mem, nullptr);
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(mem), 0xFFFFFFFFu);
  EXPECT_EQ(GlobalSize(mem), 100u);
  EXPECT_EQ(GlobalFlags(mem), 0u);

  auto* first = static_cast<unsigned char*>(GlobalLock(mem));
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0) << i;
  EXPECT_EQ(GlobalLock(mem), first);
  EXPECT_EQ(GlobalFlags(mem), 2u);
  EXPECT_EQ(GlobalHandle(first), mem);

  EXPECT_TRUE(GlobalUnlock(mem));  // still locked once
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_FALSE(GlobalUnlock(mem));  // now unlocked: FALSE with no error
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(mem));  // was not locked
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

  EXPECT_EQ(GlobalFree(mem), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalLock(mem), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalFree(mem), mem);  // a second free fails, returning the handle
  EXPECT_EQ(GlobalSize(mem), 0u);
  EXPECT_EQ(GlobalHandle(first), nullptr);
}

// The way device records are kept: fixed, zero-filled, shareable, locked
// for their whole life.
TEST(GlobalMemoryTest, FixedBlockHasNoLockCount) {
  HGLOBAL mem = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, 300);
  ASSERT_NE(mem, nullptr);
  void* address = GlobalLock(mem);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(GlobalLock(mem), address);
  EXPECT_EQ(GlobalFlags(mem), 0u);
  EXPECT_TRUE(GlobalUnlock(mem));
  EXPECT_EQ(GlobalHandle(address), mem);
  EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemoryTest, BlocksWithoutZeroInitAreNotZero) {
  // Code that forgets GMEM_ZEROINIT must not pass by luck.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(mem));
  ASSERT_NE(bytes, nullptr);
  unsigned char zeroes[8] = {};
  EXPECT_NE(std::memcmp(bytes, zeroes, 8), 0);
  GlobalUnlock(mem);
  GlobalFree(mem);
}

TEST(GlobalMemoryTest, FailuresReportTheSystemErrors) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, static_cast<SIZE_T>(0x80000000u)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(GlobalLock(event), nullptr);  // a kernel handle is no memory block
  EXPECT_EQ(GlobalFree(event), event);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  CloseHandle(event);
}

TEST(TimeTest, TickCountFollowsTheTimeSourceAndWraps) {
  ManualTimeSource time;
  EXPECT_EQ(GetTickCount(), 0u);
  time.Advance(5'999'999);
  EXPECT_EQ(GetTickCount(), 5u);
  time.Advance((std::uint64_t{1} << 32) * 1'000'000 + 2'000'001);
  EXPECT_EQ(GetTickCount(), 8u);  // 2^32 ms later the 32-bit tick has wrapped
}

TEST(TimeTest, SleepLetsItsTimePassAndRunsWhatFallsDue) {
  ManualTimeSource time;
  int ran = 0;
  time.At(20'000'000, [&] { ++ran; });
  Sleep(30);
  EXPECT_EQ(time.NowNs(), 30'000'000u);
  EXPECT_EQ(ran, 1);
}

TEST(TimeTest, WallClockIsTheDefault) {
  // No virtual clock installed: the wall clock never goes backwards.
  platform::TimeSource& wall = platform::GetTimeSource();
  std::uint64_t a = wall.NowNs();
  std::uint64_t b = wall.NowNs();
  EXPECT_LE(a, b);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(DebugOutputTest, TextIsKeptUntilTaken) {
  platform::TakeDebugOutput();
  OutputDebugStringA("Assertion failed in ConfigDlg on line 12: x.\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("second");
  EXPECT_EQ(platform::PeekDebugOutput(), "Assertion failed in ConfigDlg on line 12: x.\nsecond");
  EXPECT_EQ(platform::TakeDebugOutput(), "Assertion failed in ConfigDlg on line 12: x.\nsecond");
  EXPECT_EQ(platform::TakeDebugOutput(), "");
}

}  // namespace
