// A fuzz target's private folder (for its registry hive): in memory where the
// machine has a tmpfs at /dev/shm (a target rewrites and re-reads its hive for
// every input), else in /tmp. The folder goes at a normal exit; a run stopped
// by a signal or a crash cannot remove its own, so the next run of the same
// target removes those whose process no longer exists.
#pragma once

#include <string>

namespace trbfuzz {

// Creates trb-fuzz-<name>-<process id>-XXXXXX and returns its path; aborts
// when no folder can be made.
std::string PrivateFolder(const std::string& name);

}  // namespace trbfuzz
