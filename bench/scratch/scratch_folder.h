// A benchmark's own folder under /tmp (its hive, a service's socket),
// removed when the program ends, however its benchmarks keep what lives
// there (a machine kept for the whole run, a service still listening).
#pragma once

#include <string>

namespace trbbench {

// Makes /tmp/trb-bench-<name>-XXXXXX and returns its path; aborts when no
// folder can be made (a benchmark without its hive measures nothing).
std::string ScratchFolder(const char* name);

}  // namespace trbbench
