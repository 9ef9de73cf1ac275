// Repeated measurements: one row per sample, at a fixed interval, until the
// count is reached or Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command.h"

namespace trbdaq {

struct SeriesOptions {
  std::uint32_t samples = 1;  // 0: until Ctrl-C
  double interval_s = 0;
};

// Reads --samples/-n and --interval.
SeriesOptions SeriesFromArgs(const Args& args);

// Calls `measure` for each sample; it fills the row and returns 0 or a
// library result, which ends the series. Columns "t" (seconds of machine
// time) and, in CSV, "time" (ISO 8601) come first. Returns the exit code.
int RunSeries(Context& context, const SeriesOptions& options, std::vector<std::string> columns,
              const std::function<std::uint32_t(Json& row)>& measure);

}  // namespace trbdaq
