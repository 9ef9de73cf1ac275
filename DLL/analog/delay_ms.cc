// DelayMs: a busy wait on the system tick count. Used where a settle time is
// needed between register writes without giving the processor away.

#include <windows.h>

#include "analog/analog_input.h"

namespace qel {

void DelayMs(std::uint32_t milliseconds) {
  const DWORD start = GetTickCount();
  // Unsigned difference: correct across the tick count's wrap-around.
  while (static_cast<DWORD>(GetTickCount() - start) < milliseconds) {
  }
}

}  // namespace qel
