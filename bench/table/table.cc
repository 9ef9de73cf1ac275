// The benchmark programs' main: runs the benchmarks with Google Benchmark's
// console output, keeps every run's figures, and evaluates the program's
// rows (see table.h). With --trb_table_out=FILE the rows are appended to FILE
// as tab-separated lines for trb_bench_table, which prints the rows of all
// programs as one table.
#include "table.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace trbbench {
namespace {

std::vector<Row>& MutableRows() {
  static std::vector<Row> rows;
  return rows;
}

double SecondsPerUnit(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1e-9;
    case benchmark::kMicrosecond:
      return 1e-6;
    case benchmark::kMillisecond:
      return 1e-3;
    case benchmark::kSecond:
      return 1.0;
  }
  return 1.0;
}

// The console output, and every run's figures by benchmark name and by
// function name. A run that failed leaves an error instead.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    std::map<std::string, double> figures;
    std::string error;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Repetitions: the median stands for them; otherwise the one run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Result result;
      if (run.error_occurred) {
        result.error = run.error_message.empty() ? "failed" : run.error_message;
      } else {
        const double unit = SecondsPerUnit(run.time_unit);
        result.figures["seconds"] = run.GetAdjustedRealTime() * unit;
        result.figures["cpu_seconds"] = run.GetAdjustedCPUTime() * unit;
        for (const auto& [name, counter] : run.counters) result.figures[name] = counter.value;
      }
      std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate) {
        name = name.substr(0, name.size() - run.aggregate_name.size() - 1);
      }
      results_[name] = result;
      results_[run.run_name.function_name] = result;
    }
  }

  const Result* Find(const std::string& benchmark) const {
    auto it = results_.find(benchmark);
    return it == results_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Result> results_;
};

std::string Number(double v) {
  char text[32];
  const double a = std::fabs(v);
  // Whole numbers from 100 up to a million; three significant digits else.
  const bool whole = a >= 100.0 && a < 1e6;
  std::snprintf(text, sizeof text, whole ? "%.0f" : "%.3g", v);
  return text;
}

// The figure's value, or why there is none.
std::optional<double> Evaluate(const CollectingReporter& runs, const Figure& figure,
                               std::string* why) {
  if (figure.benchmark.empty()) return figure.constant;
  const CollectingReporter::Result* result = runs.Find(figure.benchmark);
  if (result == nullptr) {
    *why = figure.benchmark + " did not run";
    return std::nullopt;
  }
  if (!result->error.empty()) {
    *why = figure.benchmark + ": " + result->error;
    return std::nullopt;
  }
  auto it = result->figures.find(figure.counter);
  if (it == result->figures.end()) {
    *why = figure.benchmark + " has no " + figure.counter;
    return std::nullopt;
  }
  return it->second;
}

std::string Label(const Figure& figure) {
  if (!figure.label.empty()) return figure.label;
  return figure.benchmark + " " + figure.counter;
}

std::string RatioText(double ratio, bool percent) {
  return percent ? Number(ratio * 100.0) + "%" : Number(ratio) + "x";
}

// One line of the table: measure, value, peer, ratio, goal, verdict.
std::string Line(const CollectingReporter& runs, const Row& row) {
  std::string why;
  const std::optional<double> value = Evaluate(runs, row.value, &why);
  const std::optional<double> peer = Evaluate(runs, row.peer, &why);
  const std::string goal =
      std::string(row.goal.at_least ? ">= " : "<= ") + RatioText(row.goal.bound, row.goal.percent);
  std::string line = row.measure + "\t";
  line += (value ? Number(*value) + " " : std::string("- ")) + Label(row.value) + "\t";
  line += (peer ? Number(*peer) + " " : std::string("- ")) + Label(row.peer) + "\t";
  if (!value || !peer || *peer == 0.0) {
    if (why.empty()) why = "peer is 0";
    return line + "-\t" + goal + "\tnot measured: " + why;
  }
  const double ratio = *value / *peer;
  const bool met = row.goal.at_least ? ratio >= row.goal.bound : ratio <= row.goal.bound;
  return line + RatioText(ratio, row.goal.percent) + "\t" + goal + "\t" + (met ? "met" : "MISSED");
}

}  // namespace

Figure Limit(double value, std::string label) {
  Figure f;
  f.constant = value;
  f.label = std::move(label);
  return f;
}

Goal AtLeast(double bound) { return Goal{true, bound, false}; }
Goal AtMost(double bound) { return Goal{false, bound, false}; }
Goal Percent(Goal goal) {
  goal.percent = true;
  return goal;
}

bool AddRow(Row row) {
  MutableRows().push_back(std::move(row));
  return true;
}

const std::vector<Row>& Rows() { return MutableRows(); }

}  // namespace trbbench

int main(int argc, char** argv) {
  constexpr const char* kOutFlag = "--trb_table_out=";
  std::string out_path;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], kOutFlag, std::strlen(kOutFlag)) == 0) {
      out_path = argv[i] + std::strlen(kOutFlag);
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trbbench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::FILE* out = out_path.empty() ? nullptr : std::fopen(out_path.c_str(), "a");
  if (!out_path.empty() && out == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out_path.c_str());
    return 1;
  }
  for (const trbbench::Row& row : trbbench::Rows()) {
    const std::string line = trbbench::Line(reporter, row);
    std::printf("%s\n", line.c_str());
    if (out != nullptr) std::fprintf(out, "%s\n", line.c_str());
  }
  if (out != nullptr) std::fclose(out);
  return 0;
}
