#include "series.h"

#include <windows.h>

#include <iostream>

#include "units.h"

namespace trbdaq {

SeriesOptions SeriesFromArgs(const Args& args) {
  SeriesOptions options;
  if (auto v = args.Option("samples")) options.samples = ParseUnsigned(*v, "--samples");
  if (auto v = args.Option("interval")) options.interval_s = ParseSeconds(*v, "--interval");
  if (options.samples != 1 && options.interval_s == 0) options.interval_s = 0.1;
  return options;
}

int RunSeries(Context& context, const SeriesOptions& options, std::vector<std::string> columns,
              const std::function<std::uint32_t(Json& row)>& measure) {
  const bool single = options.samples == 1;
  std::vector<std::string> all;
  if (!single) {
    all.push_back("t");
    if (context.out.format() == Format::kCsv) all.push_back("time");
  }
  all.insert(all.end(), columns.begin(), columns.end());
  if (!single) context.out.BeginStream(all);

  std::uint32_t done = 0;
  for (; options.samples == 0 || done < options.samples; ++done) {
    if (g_interrupted) break;
    if (done > 0 && options.interval_s > 0) {
      Sleep(static_cast<DWORD>(options.interval_s * 1000.0 + 0.5));
      if (g_interrupted) break;
    }
    Json row;
    const double t = context.session.Seconds();
    if (!single) {
      row["t"] = t;
      if (context.out.format() == Format::kCsv) row["time"] = context.session.Timestamp(t);
    }
    const std::uint32_t result = measure(row);
    if (result != 0) return Fail(context, result);
    if (single) {
      context.out.Object(row);
    } else {
      context.out.StreamRow(row);
    }
    if (context.progress && !single && options.samples > 0) {
      std::cerr << "\r" << (done + 1) << "/" << options.samples << std::flush;
    }
  }
  if (context.progress && !single) std::cerr << "\r" << std::string(24, ' ') << "\r";
  if (g_interrupted) {
    std::cerr << "trbdaq: interrupted after " << done << " sample" << (done == 1 ? "" : "s")
              << "\n";
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace trbdaq
