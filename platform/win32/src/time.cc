// The platform's time source, and the tick count and Sleep over it.
#include <atomic>

#include "platform/time_source.h"
#include "wall_clock_time_source.h"
#include "win32/kernel.h"

namespace platform {
namespace {

TimeSource& WallClock() {
  static TimeSource* clock = new trbwin32::WallClockTimeSource;  // outlives every thread
  return *clock;
}

std::atomic<TimeSource*> installed{nullptr};

}  // namespace

WIN32_API void SetTimeSource(TimeSource* source) { installed.store(source); }

WIN32_API TimeSource& GetTimeSource() {
  TimeSource* source = installed.load();
  return source != nullptr ? *source : WallClock();
}

}  // namespace platform

extern "C" {

WIN32_API DWORD WINAPI GetTickCount() {
  // Wraps after 49.7 days, as the system's tick does.
  return static_cast<DWORD>(platform::GetTimeSource().NowNs() / 1000000u);
}

WIN32_API void WINAPI Sleep(DWORD milliseconds) {
  platform::TimeSource& time = platform::GetTimeSource();
  if (milliseconds == INFINITE) {
    time.WaitUntil([] { return false; }, platform::kWaitForever);
    return;
  }
  time.SleepNs(static_cast<std::uint64_t>(milliseconds) * 1000000u);
}

}  // extern "C"
