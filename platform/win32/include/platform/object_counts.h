// Counts of the objects this layer holds for the process, so tests can show
// that a component closes what it opens (no leaked event, device or key
// handle, no forgotten memory block).
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace platform {

struct ObjectCounts {
  std::size_t event_handles = 0;
  std::size_t device_handles = 0;
  std::size_t global_blocks = 0;
  std::size_t registry_keys = 0;  // open HKEYs, not counting HKEY_LOCAL_MACHINE
};

WIN32_API ObjectCounts CountObjects();

}  // namespace platform
