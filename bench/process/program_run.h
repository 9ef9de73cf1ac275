// Programs a benchmark runs as a user would (trbdaq, the machine service),
// their standard streams on /dev/null, and what they cost the host.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trbbench {

// Starts `argv` (argv[0]: the program's path) with `extra_env` added to the
// environment; descriptors without FD_CLOEXEC stay open in it. The child's
// pid, or -1.
pid_t SpawnQuiet(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {});

struct ProgramRun {
  int status = -1;    // exit status; -1: not started, or ended by a signal
  double cpu_s = 0;   // user + system seconds
  double wall_s = 0;  // from before the start to the end
};

// Runs `argv` to its end (see SpawnQuiet).
ProgramRun RunQuiet(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {});

}  // namespace trbbench
