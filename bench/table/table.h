// The rows a benchmark program adds to the table `make bench` prints: each
// row a measure, its peer (another benchmark of the same run) or limit, the
// ratio of the two, and the goal for that ratio.
//
// A benchmark program is a Google Benchmark source in bench/ (one program per
// file, linked with this library's main: no BENCHMARK_MAIN). It declares its
// rows next to its benchmarks:
//
//   TRB_BENCH_ROW({.measure = "FAITransfer to volts vs memcpy, 32768 samples",
//                  .value = trbbench::Figure("BM_TransferVolts", "bytes_per_second"),
//                  .peer = trbbench::Figure("BM_Memcpy", "bytes_per_second"),
//                  .goal = trbbench::AtLeast(0.25)});
//   TRB_BENCH_ROW({.measure = "virtual time, interrupt mode, 100 kS/s",
//                  .value = trbbench::Figure("BM_Interrupt", "realtime"),
//                  .peer = trbbench::Limit(1.0, "real time"),
//                  .goal = trbbench::AtLeast(50)});
//
// A figure is a user counter of a benchmark (as Google Benchmark reports it,
// rates already divided by time), or "seconds" / "cpu_seconds": its real or
// CPU time per iteration. The benchmark is named as reported
// ("BM_Interrupt/real_time") or by its function name alone. The ratio is
// value / peer; a goal bounds it from below or above and is shown as a
// factor ("x") or, with Percent(), in per cent.
#pragma once

#include <string>
#include <vector>

namespace trbbench {

struct Figure {
  Figure() = default;
  Figure(std::string benchmark, std::string counter, std::string label = "")
      : benchmark(std::move(benchmark)), counter(std::move(counter)), label(std::move(label)) {}
  std::string benchmark;  // empty: a fixed limit (`constant`)
  std::string counter;
  std::string label;  // how the table names it (default: benchmark and counter)
  double constant = 0.0;
};

// A fixed figure the measure is held against (a rate, a share of a core).
Figure Limit(double value, std::string label);

struct Goal {
  bool at_least = true;
  double bound = 0.0;
  bool percent = false;  // show the ratio and the bound in per cent
};
Goal AtLeast(double bound);
Goal AtMost(double bound);
Goal Percent(Goal goal);

struct Row {
  std::string measure;
  Figure value;
  Figure peer;
  Goal goal;
};

// Adds a row to this program's table; true (so that it can initialise a
// static, as TRB_BENCH_ROW does).
bool AddRow(Row row);
const std::vector<Row>& Rows();

}  // namespace trbbench

#define TRB_BENCH_ROW_CAT2(a, b) a##b
#define TRB_BENCH_ROW_CAT(a, b) TRB_BENCH_ROW_CAT2(a, b)
#define TRB_BENCH_ROW(...)                                                         \
  [[maybe_unused]] static const bool TRB_BENCH_ROW_CAT(trb_bench_row_, __LINE__) = \
      ::trbbench::AddRow(::trbbench::Row __VA_ARGS__)
