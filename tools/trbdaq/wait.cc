/*
 * Counts a wait down in sleeps of at most 20 ms: 0.05 s takes 20, 20 and 10.
 */
#include "wait.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "command.h"

namespace trbdaq {

namespace {
constexpr double kSliceSeconds = 0.02;
}  // namespace

bool Wait(double seconds) {
  double left = std::max(0.0, seconds);
  while (left > 0.0) {
    if (g_interrupted) return false;
    const double slice = std::min(left, kSliceSeconds);
    Sleep(static_cast<DWORD>(std::lround(slice * 1000.0)));
    left -= slice;
  }
  // Catches an interrupt during the last slice or before a zero wait.
  return !g_interrupted;
}

}  // namespace trbdaq
