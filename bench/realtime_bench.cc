// What a real-time acquisition costs the host: trbdaq runs a continuous
// acquisition on the simulated machine following the wall clock (simulation,
// library and tool in one process, no row output), and the benchmark reads
// the process's CPU time from the system against its wall time. Buffers of
// 10000 samples and more (halves of 50 ms and more at 100 kS/s), so that a
// host busy with other work does not make trbdaq stop at a half the card
// overwrote before it was copied; what a sample costs does not depend on the
// buffer.
//
// The figures are those of the acquisition's steady state: the same
// acquisition runs for kShortSeconds and for kShortSeconds + kSeconds, and the
// rows take the difference, so that what trbdaq spends once (loading, the
// configuration, opening the device, exit: 11-13 ms of CPU here, 0.4% of a
// 3 s run) does not count as a cost per second of acquiring.
//   cpu_s       user + system seconds the longer run took beyond the shorter
//   wall_s      its wall seconds beyond the shorter run's
//   run_cpu_s   user + system seconds of the whole longer run, start to exit
//   run_wall_s  its wall seconds
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "table.h"

extern char** environ;

namespace {

constexpr double kSeconds = 3.0;
constexpr double kShortSeconds = 1.0;

// A private hive with device 0 a TRB-621 and device 1 a TRB-623.
class Hive {
 public:
  Hive() {
    dir_ = trbbench::ScratchFolder("rt");
    path_ = dir_ + "/HKLM.reg";
  }
  ~Hive() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

struct Usage {
  int status = -1;
  double cpu_s = 0;
  double wall_s = 0;
};

// Runs trbdaq with `args` (output discarded) and measures it.
Usage RunTrbdaq(const std::vector<std::string>& args) {
  std::vector<std::string> all = {TRB_TRBDAQ};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Usage usage;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return usage;
  rusage ru{};
  int status = 0;
  if (wait4(pid, &status, 0, &ru) != pid) return usage;
  usage.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return usage;
}

const Hive& ConfiguredHive() {
  static Hive* hive = [] {
    auto* h = new Hive;
    RunTrbdaq({"--hive", h->path(), "config", "0", "--board", "TRB-621", "--base", "0x300", "--irq",
               "5", "--dma", "3"});
    RunTrbdaq({"--hive", h->path(), "config", "1", "--board", "TRB-623", "--base", "0x320", "--irq",
               "7", "--dma", "1"});
    return h;
  }();
  return *hive;
}

void BM_RealTime(benchmark::State& state, std::vector<std::string> acquire) {
  const auto args_for = [&](double seconds) {
    std::vector<std::string> args = {"--hive", ConfiguredHive().path(), "--real-time", "acquire"};
    args.insert(args.end(), acquire.begin(), acquire.end());
    args.insert(args.end(), {"--continuous", "--duration", std::to_string(seconds) + "s"});
    return args;
  };
  Usage shorter;
  Usage longer;
  for (auto _ : state) {
    shorter = RunTrbdaq(args_for(kShortSeconds));
    longer = RunTrbdaq(args_for(kShortSeconds + kSeconds));
    if (shorter.status != 0 || longer.status != 0) {
      state.SkipWithError("trbdaq failed");
      return;
    }
    state.SetIterationTime(longer.wall_s - shorter.wall_s);
  }
  state.counters["cpu_s"] = longer.cpu_s - shorter.cpu_s;
  state.counters["wall_s"] = longer.wall_s - shorter.wall_s;
  state.counters["run_cpu_s"] = longer.cpu_s;
  state.counters["run_wall_s"] = longer.wall_s;
}

[[maybe_unused]] const bool kRegistered = [] {
  struct Run {
    const char* name;
    std::vector<std::string> acquire;
  };
  const Run runs[] = {
      {"realtime_interrupt_100k", {"0", "-c", "1", "--rate", "100k", "--count", "10000"}},
      {"realtime_interrupt_10k", {"0", "-c", "1", "--rate", "10k", "--count", "10000"}},
      {"realtime_fifo_100k", {"1", "-c", "0", "--rate", "100k", "--fifo", "--count", "16384"}},
      {"realtime_dma_100k", {"0", "-c", "1", "--rate", "100k", "--dma", "--count", "16384"}},
  };
  for (const Run& run : runs) {
    benchmark::RegisterBenchmark(run.name, BM_RealTime, run.acquire)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace

// A real-time acquisition leaves the host nearly idle.
TRB_BENCH_ROW({.measure = "real time, 100 kS/s by interrupt: CPU per wall second, steady state",
               .value = trbbench::Figure("realtime_interrupt_100k", "cpu_s", "CPU s"),
               .peer = trbbench::Figure("realtime_interrupt_100k", "wall_s", "wall s"),
               .goal = trbbench::Percent(trbbench::AtMost(0.05))});
TRB_BENCH_ROW({.measure = "real time, 10 kS/s by interrupt: CPU per wall second, steady state",
               .value = trbbench::Figure("realtime_interrupt_10k", "cpu_s", "CPU s"),
               .peer = trbbench::Figure("realtime_interrupt_10k", "wall_s", "wall s"),
               .goal = trbbench::Percent(trbbench::AtMost(0.02))});
TRB_BENCH_ROW({.measure = "real time, 100 kS/s through the FIFO: CPU per wall second, steady state",
               .value = trbbench::Figure("realtime_fifo_100k", "cpu_s", "CPU s"),
               .peer = trbbench::Figure("realtime_fifo_100k", "wall_s", "wall s"),
               .goal = trbbench::Percent(trbbench::AtMost(0.05))});
TRB_BENCH_ROW({.measure = "real time, 100 kS/s by DMA: CPU per wall second, steady state",
               .value = trbbench::Figure("realtime_dma_100k", "cpu_s", "CPU s"),
               .peer = trbbench::Figure("realtime_dma_100k", "wall_s", "wall s"),
               .goal = trbbench::Percent(trbbench::AtMost(0.05))});
