// Repeated measurements: one row per reading, at a fixed interval, until the
// count is reached or Ctrl-C. A single reading is one result.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"

namespace trbdaq {

struct SeriesOptions {
  std::uint32_t samples = 1;  // 0: until Ctrl-C
  double interval_s = 0;
};

// Reads --samples/-n and --interval (range-checked; the interval defaults
// to 100 ms when more than one reading is asked for).
SeriesOptions SeriesFromArgs(const Args& args);

// What a measurement gives: 0 or a library result (which ends the series),
// and the row's values by column. A reading trbdaq itself cannot stand by
// throws ReadingRefused (the series ends, exit code 1).
using Measure = std::function<std::uint32_t(Json& row)>;

class ReadingRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls `measure` for each reading. Columns "t" (seconds of machine time)
// and "time" (ISO 8601) come first in a series; a single reading is one
// result with "time" in the machine formats. Returns the exit code.
int RunSeries(Context& context, const SeriesOptions& options, std::vector<std::string> columns,
              const Measure& measure);

}  // namespace trbdaq
