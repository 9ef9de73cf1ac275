// What OutputDebugStringA wrote: the text a debugger would have shown. Kept
// in memory (the most recent 1 MiB) so tests and tools can read it; also
// written to stderr when TRB_DEBUG_OUTPUT is set in the environment.
#pragma once

#include <string>

#include "win32/types.h"

namespace platform {

inline constexpr const char* kDebugOutputEnvironmentVariable = "TRB_DEBUG_OUTPUT";

// Returns the text written since the last call and clears it.
WIN32_API std::string TakeDebugOutput();
// Returns the text written since the last TakeDebugOutput, keeping it.
WIN32_API std::string PeekDebugOutput();

}  // namespace platform
