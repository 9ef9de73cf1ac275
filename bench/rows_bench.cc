// trbdaq's rows: how many acquisition rows per second it writes as CSV and
// as JSON Lines, the way `acquire` writes them (sample number, time since the
// start, ISO time, channel, gain, volts), into /dev/null.
//   BM_Rows*        the formatting alone, in process
//   BM_AcquireRows  a whole trbdaq --virtual acquisition of 2 M samples with
//                   rows, against the same without rows: the rows' share of
//                   the process's CPU time, as rows per CPU second
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "iso_time.h"
#include "output.h"
#include "program_run.h"
#include "scratch_folder.h"
#include "table.h"

namespace {

// Rows formatted per iteration; the loop and the rate counter both use it, so the rate stays right
// if it changes.
constexpr std::int64_t kRows = 100000;

// The sample number runs on across iterations, so the times keep growing: the first iteration
// covers 0 to 0.99999 s, the second starts at 1 s.
void BM_Rows(benchmark::State& state, trbdaq::Format format) {
  std::ofstream null("/dev/null", std::ios::binary);
  trbdaq::Output out(format, null, nullptr);
  trbdaq::IsoTimes times("2026-01-01T00:00:00.000000Z");
  out.BeginStream({"sample", "t", "time", "channel", "gain", "volts"});
  std::uint64_t sample = 0;
  const std::uint64_t channels[] = {0, 1, 2, 3};
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kRows; ++i, ++sample) {
      const double t = static_cast<double>(sample) / 100000;
      out.BeginRow();
      out.Field(sample);
      out.Field(t);
      out.Field(times.At(t));
      out.Field(channels[sample % 4]);
      out.Field(std::uint64_t{0});
      // A falling ramp that gives the volts field varied digits: sample 0 is 2.5, sample 2047 is
      // -2.49755859375, and sample 2048 starts again at 2.5.
      out.Field(static_cast<float>(2.5 - 0.00244140625 * static_cast<double>(sample % 2048)));
      out.EndRow();
    }
    // Flushed inside the timed loop, so each iteration also pays for passing on its output.
    out.Flush();
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRows), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Rows, Csv, trbdaq::Format::kCsv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rows, Json, trbdaq::Format::kJson)->Unit(benchmark::kMillisecond);

#ifdef TRB_TRBDAQ
// CPU seconds of one trbdaq run, its output into /dev/null.
double CpuSeconds(std::vector<std::string> args) {
  // The program's path goes first, as RunQuiet gets it in the same list as the arguments. A failed
  // run gives -1, which no real CPU time can be.
  args.insert(args.begin(), TRB_TRBDAQ);
  const trbbench::ProgramRun run = trbbench::RunQuiet(std::move(args));
  return run.status == 0 ? run.cpu_s : -1;
}

void BM_AcquireRows(benchmark::State& state, const char* format) {
  const std::string dir = trbbench::ScratchFolder("rows");
  const std::string hive = dir + "/HKLM.reg";
  // Both acquisitions name this hive, so device 0 has to be configured in it before they run.
  CpuSeconds({"--hive", hive, "config", "0", "--board", "TRB-621", "--base", "0x300"});
  // 100k samples per second for 20 s, one row each; it must follow --rate and --duration below.
  constexpr double kSamples = 2e6;
  const std::vector<std::string> acquire = {
      "--virtual", "--hive",  hive,   "acquire",      "0",          "-c", "0-3", "--rate", "100k",
      "--dma",     "--count", "8192", "--continuous", "--duration", "20s"};
  double with_rows = 0;
  double without = 0;
  for (auto _ : state) {
    std::vector<std::string> rows = acquire;
    // Position 3 is just after the hive's path and before "acquire"; an argument added ahead of
    // "acquire" moves it.
    rows.insert(rows.begin() + 3, format);
    with_rows = CpuSeconds(rows);
    without = CpuSeconds(acquire);
    if (with_rows < 0 || without < 0) {
      state.SkipWithError("trbdaq failed");
      break;
    }
  }
  std::filesystem::remove_all(dir);
  // With 3 s with rows and 1 s without, 2 M rows cost 2 s: 1 M rows per CPU second. A difference
  // of zero or less gives 0, which misses the goal.
  state.counters["rows_per_cpu_second"] =
      with_rows > without ? kSamples / (with_rows - without) : 0.0;
  state.counters["cpu_s_with_rows"] = with_rows;
  state.counters["cpu_s_without_rows"] = without;
}
// One iteration, as each runs two whole acquisitions and the counters keep only the last pair.
BENCHMARK_CAPTURE(BM_AcquireRows, Csv, "--csv")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AcquireRows, Json, "--json")->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace

TRB_BENCH_ROW({.measure = "trbdaq CSV rows to /dev/null, formatting",
               .value = trbbench::Figure("BM_Rows/Csv", "rows_per_second"),
               .peer = trbbench::Limit(1e6, "1 M rows/s"),
               .goal = trbbench::AtLeast(1.0)});
TRB_BENCH_ROW({.measure = "trbdaq JSON rows to /dev/null, formatting",
               .value = trbbench::Figure("BM_Rows/Json", "rows_per_second"),
               .peer = trbbench::Limit(1e6, "1 M rows/s"),
               .goal = trbbench::AtLeast(1.0)});
#ifdef TRB_TRBDAQ
// The reported name also carries the iteration count; this shorter one is found because the
// reporter files results under the function name too.
TRB_BENCH_ROW({.measure = "trbdaq --csv acquire, 2 M rows: rows per CPU second of the process",
               .value = trbbench::Figure("BM_AcquireRows/Csv", "rows_per_cpu_second"),
               .peer = trbbench::Limit(1e6, "1 M rows/s"),
               .goal = trbbench::AtLeast(1.0)});
TRB_BENCH_ROW({.measure = "trbdaq --json acquire, 2 M rows: rows per CPU second of the process",
               .value = trbbench::Figure("BM_AcquireRows/Json", "rows_per_cpu_second"),
               .peer = trbbench::Limit(1e6, "1 M rows/s"),
               .goal = trbbench::AtLeast(1.0)});
#endif
