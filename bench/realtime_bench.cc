// What a real-time acquisition costs the host: trbdaq runs a continuous
// acquisition on the simulated machine following the wall clock, without
// row output, and the benchmark reads the CPU time the system gave it
// against its wall time. Two ways:
//   realtime_*          a machine of trbdaq's own (--real-time): simulation,
//                       9x driver, library and tool in one process
//   realtime_service_*  the machine service, as a program reaches the cards
//                       by default: trbsimd runs the machine and the driver
//                       in a process of its own (started by the benchmark,
//                       on a private socket), trbdaq the library and the
//                       tool; the figures are the two processes together
// Buffers of 10000 samples and more (halves of 50 ms and more at 100 kS/s),
// so that a host busy with other work does not make trbdaq stop at a half
// the card overwrote before it was copied; what a sample costs does not
// depend on the buffer.
//
// The figures are those of the acquisition's steady state: the same
// acquisition runs for kShortSeconds and for kShortSeconds + kSeconds, and the
// rows take the difference, so that what trbdaq spends once (loading, the
// configuration, opening the device, exit: 11-13 ms of CPU here, 0.4% of a
// 3 s run) does not count as a cost per second of acquiring.
//   cpu_s       user + system seconds the longer run took beyond the shorter
//               (trbdaq's, and the service's over the same run)
//   wall_s      its wall seconds beyond the shorter run's
//   run_cpu_s   user + system seconds of the whole longer run, start to exit
//   run_wall_s  its wall seconds
//   service_cpu_s  the service's share of cpu_s
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_folder.h"
#include "table.h"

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
  double service_cpu_s = 0;
};

// The CPU seconds a running process has had so far (its threads together),
// or -1.
double ProcessCpuSeconds(pid_t pid) {
  clockid_t clock = 0;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The machine service on a socket of its own in the scratch folder, for the
// hive at `hive`; stopped (SIGTERM) when it goes.
class Service {
 public:
  explicit Service(const std::string& hive) {
    dir_ = trbbench::ScratchFolder("rt-service");
    socket_ = dir_ + "/trbsimd.sock";
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = trbbench::SpawnQuiet(
        {TRB_TRBSIMD, "--socket", socket_, "--hive", hive, "--ready-fd", std::to_string(ready[1])});
    close(ready[1]);
    char reply[64] = {};
    const ssize_t n = pid_ > 0 ? read(ready[0], reply, sizeof reply - 1) : -1;
    close(ready[0]);
    ready_ = n > 0 && std::strncmp(reply, "ready", 5) == 0;
  }
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // What a program needs in its environment to reach this service (and no
  // other: it never starts one of its own).
  std::vector<std::string> Environment() const {
    return {"TRB_SERVICE_SOCKET=" + socket_, "TRB_SERVICE_AUTOSTART=0"};
  }

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Runs trbdaq with `args` (output discarded) and measures it, and the
// service's CPU over the same time when there is one.
Usage RunTrbdaq(const std::vector<std::string>& args, const Service* service = nullptr) {
  std::vector<std::string> all = {TRB_TRBDAQ};
  all.insert(all.end(), args.begin(), args.end());
  const double service_before = service != nullptr ? ProcessCpuSeconds(service->pid()) : 0;
  const trbbench::ProgramRun run = trbbench::RunQuiet(
      all, service != nullptr ? service->Environment() : std::vector<std::string>{});
  Usage usage{.status = run.status, .cpu_s = run.cpu_s, .wall_s = run.wall_s};
  if (usage.status < 0) return usage;
  if (service != nullptr) {
    const double service_after = ProcessCpuSeconds(service->pid());
    if (service_before < 0 || service_after < 0) {
      usage.status = -1;
    } else {
      usage.service_cpu_s = service_after - service_before;
      usage.cpu_s += usage.service_cpu_s;
    }
  }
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

// One acquisition measured, and its row in the table.
struct Run {
  const char* name;
  bool service;
  std::vector<std::string> acquire;
  const char* measure;
  double at_most;  // CPU seconds per wall second
};

void BM_RealTime(benchmark::State& state, const Run& run) {
  std::unique_ptr<Service> service;
  if (run.service) {
    service = std::make_unique<Service>(ConfiguredHive().path());
    if (!service->ready()) {
      state.SkipWithError("the machine service did not start");
      return;
    }
  }
  const auto args_for = [&](double seconds) {
    std::vector<std::string> args = {"--hive", ConfiguredHive().path()};
    if (!run.service) args.emplace_back("--real-time");
    args.emplace_back("acquire");
    args.insert(args.end(), run.acquire.begin(), run.acquire.end());
    args.insert(args.end(), {"--continuous", "--duration", std::to_string(seconds) + "s"});
    return args;
  };
  Usage shorter;
  Usage longer;
  for (auto _ : state) {
    shorter = RunTrbdaq(args_for(kShortSeconds), service.get());
    longer = RunTrbdaq(args_for(kShortSeconds + kSeconds), service.get());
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
  if (run.service) state.counters["service_cpu_s"] = longer.service_cpu_s - shorter.service_cpu_s;
}

[[maybe_unused]] const bool kRegistered = [] {
  // A real-time acquisition leaves the host nearly idle.
  static const Run kRuns[] = {
      {"realtime_interrupt_100k",
       false,
       {"0", "-c", "1", "--rate", "100k", "--count", "10000"},
       "real time, 100 kS/s by interrupt: CPU per wall second, steady state",
       0.05},
      {"realtime_interrupt_10k",
       false,
       {"0", "-c", "1", "--rate", "10k", "--count", "10000"},
       "real time, 10 kS/s by interrupt: CPU per wall second, steady state",
       0.02},
      {"realtime_fifo_100k",
       false,
       {"1", "-c", "0", "--rate", "100k", "--fifo", "--count", "16384"},
       "real time, 100 kS/s through the FIFO: CPU per wall second, steady state",
       0.05},
      {"realtime_dma_100k",
       false,
       {"0", "-c", "1", "--rate", "100k", "--dma", "--count", "16384"},
       "real time, 100 kS/s by DMA: CPU per wall second, steady state",
       0.05},
      {"realtime_service_interrupt_100k",
       true,
       {"0", "-c", "1", "--rate", "100k", "--count", "10000"},
       "real time through the service, 100 kS/s by interrupt: CPU (service and trbdaq) per wall "
       "second",
       0.05},
      {"realtime_service_interrupt_10k",
       true,
       {"0", "-c", "1", "--rate", "10k", "--count", "10000"},
       "real time through the service, 10 kS/s by interrupt: CPU (service and trbdaq) per wall "
       "second",
       0.02},
      {"realtime_service_dma_100k",
       true,
       {"0", "-c", "1", "--rate", "100k", "--dma", "--count", "16384"},
       "real time through the service, 100 kS/s by DMA: CPU (service and trbdaq) per wall second",
       0.05},
  };
  for (const Run& run : kRuns) {
    benchmark::RegisterBenchmark(run.name, BM_RealTime, run)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    trbbench::AddRow({.measure = run.measure,
                      .value = trbbench::Figure(run.name, "cpu_s", "CPU s"),
                      .peer = trbbench::Figure(run.name, "wall_s", "wall s"),
                      .goal = trbbench::Percent(trbbench::AtMost(run.at_most))});
  }
  return true;
}();

}  // namespace
