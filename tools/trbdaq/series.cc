/*
 * Takes one reading or a timed series of them and hands each to the output as a row.
 * SeriesFromArgs sets the count and interval; RunSeries calls the caller's measure for each row,
 * streaming a series and printing a single reading as one object. The count, Ctrl-C, a nonzero
 * result or a ReadingRefused ends it.
 */
#include "series.h"

#include <cmath>
#include <iostream>

#include "units.h"
#include "wait.h"

namespace trbdaq {

namespace {
constexpr double kMaxInterval = 24 * 3600.0;
}  // namespace

SeriesOptions SeriesFromArgs(const Args& args) {
  SeriesOptions options;
  if (auto v = args.Option("samples")) options.samples = ParseUnsigned(*v, "--samples");
  if (auto v = args.Option("interval")) {
    options.interval_s = ParseSeconds(*v, "--interval", 0.0, kMaxInterval);
  } else if (options.samples != 1) {
    // This covers 0 samples (until Ctrl-C) too, which would otherwise run without a pause.
    options.interval_s = 0.1;
  }
  return options;
}

int RunSeries(Context& context, const SeriesOptions& options, std::vector<std::string> columns,
              const Measure& measure) {
  const bool single = options.samples == 1;
  std::vector<std::string> all;
  if (!single) {
    all = {"t", "time"};
    all.insert(all.end(), columns.begin(), columns.end());
    context.out.BeginStream(all);
    context.out.Flush();
  }

  std::uint32_t done = 0;
  for (; options.samples == 0 || done < options.samples; ++done) {
    if (g_interrupted) break;
    // The wait comes before each reading but the first: 5 samples at 0.1 s wait four times. The
    // time a measurement takes adds to the interval.
    if (done > 0 && !Wait(options.interval_s)) break;
    Json row;
    // To the nanosecond of the machine's clock, without binary residue.
    const double t = std::round(context.session.Seconds() * 1e9) / 1e9;
    if (!single) {
      row["t"] = t;
      row["time"] = context.session.Timestamp(t);
    }
    std::uint32_t result = 0;
    try {
      result = measure(row);
    } catch (const ReadingRefused& refused) {
      context.out.Flush();
      context.err << "trbdaq: " << refused.what() << "\n";
      return kExitDriverError;
    }
    // The row of a failed reading is dropped; the rows before it are flushed ahead of the message.
    if (result != 0) {
      context.out.Flush();
      return Fail(context, result);
    }
    if (single) {
      if (context.out.machine()) row["time"] = context.session.Timestamp(t);
      context.out.Object(row);
    } else {
      context.out.StreamRow(row);
      // Rows of a series come slowly: each is there for a reader at once.
      context.out.Flush();
    }
    if (context.progress && !single && options.samples > 0) {
      std::cerr << "\r" << (done + 1) << "/" << options.samples << std::flush;
    }
  }
  if (context.progress && !single) std::cerr << "\r" << std::string(24, ' ') << "\r";
  if (g_interrupted) {
    std::cerr << "trbdaq: interrupted after " << done << " reading" << (done == 1 ? "" : "s")
              << "\n";
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace trbdaq
