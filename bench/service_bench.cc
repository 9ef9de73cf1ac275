// What the machine service costs, side by side in one run, on one
// virtual-time machine with two TRB-621s: device 0 reached in process, device
// 1 through the service's server hosted in this process (every request
// crosses a Unix socket and the protocol, as from another program).
//   BM_PortInProcess   a byte read of the status register, in process
//                      through the whole stack (the kernel device's request,
//                      the 9x driver, the bus)
//   BM_BusAccess       the same byte read straight from the machine's I/O bus
//   BM_PortAndBus...   the two in alternating batches, each timed in CPU
//                      time (median of 5 runs): what the in-process row
//                      compares
//   BM_PortService     the same request through the service
//   BM_BareRoundTrip   one message there and back over the same kind of
//                      socket to an echoing thread: the floor
//   BM_Continuous...   a continuous 100 kS/s interrupt acquisition (cyclic,
//                      4096-sample buffer), 0.1 s of card time per iteration,
//                      checked for overruns: host CPU per card second
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_hive.h"
#include "platform/service_client.h"
#include "qeltrbs.h"
#include "scratch_folder.h"
#include "server.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/io_bus.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "socket_io.h"
#include "table.h"

namespace {

constexpr std::uint32_t kRate = 100000;
constexpr std::uint32_t kCount = 4096;
constexpr std::uint32_t kByteRead = 0x9C406400;

class Bench {
 public:
  static Bench& Get() {
    static Bench* bench = new Bench;
    return *bench;
  }

  DeviceHandle local = 0;
  DeviceHandle remote = 0;
  HANDLE local_kernel = INVALID_HANDLE_VALUE;
  HANDLE remote_kernel = INVALID_HANDLE_VALUE;
  HGLOBAL local_buffer = nullptr;
  HGLOBAL remote_buffer = nullptr;

 private:
  Bench() {
    dir_ = trbbench::ScratchFolder("service");
    setenv("TRB_HIVE_FSYNC", "0", 1);
    sim::UndecodedWriteLog::SetEnabled(false);
    platform::SetRegistryHivePath(dir_ + "/HKLM.reg");
    Configure(0, 0x300, 5);
    Configure(1, 0x320, 7);
    sim::Scenario scenario;
    scenario.AddCard(0, 109, 0x300).Irq(5).Signal(0, sim::SineSpec{4.0, 1000.0, 0.0, 0.0});
    scenario.AddCard(1, 109, 0x320).Irq(7).Signal(0, sim::SineSpec{4.0, 1000.0, 0.0, 0.0});
    auto created = sim::SimulatedSystem::Create(scenario);
    if (!created.ok()) std::abort();
    system_ = std::move(created.value());
    // Device 0 and its raw kernel handle in process ...
    DeviceOpen(0, &local);
    local_kernel = OpenKernel("\\\\.\\QELTRBS0");
    // ... device 1 through the service.
    server_ = std::make_unique<trbservice::Server>(
        system_->kernel(), trbservice::Server::Options{dir_ + "/s.sock", nullptr, nullptr});
    std::string error;
    if (!server_->Start(&error)) std::abort();
    client_ = platform::MakeServiceClient({dir_ + "/s.sock", false, {}});
    platform::SetDeviceProvider(client_.get());
    DeviceOpen(1, &remote);
    remote_kernel = OpenKernel("\\\\.\\QELTRBS1");
    local_buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCount * sizeof(std::uint16_t));
    remote_buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCount * sizeof(std::uint16_t));
  }

  static HANDLE OpenKernel(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }

  static void Configure(std::uint32_t n, std::uint32_t base, std::uint32_t irq) {
    QelDeviceSettings s{};
    if (QelDefaultSettings(109, &s) != 0) std::abort();
    s.base_address = base;
    s.interrupt = irq;
    s.dma = 3;
    s.timer_clock = 10;
    if (QelWriteSettings(n, &s) != 0) std::abort();
  }

  std::string dir_;

 public:
  sim::IoBus& bus() { return system_->bus(); }

 private:
  std::unique_ptr<sim::SimulatedSystem> system_;
  std::unique_ptr<trbservice::Server> server_;
  std::unique_ptr<platform::DeviceProvider> client_;
};

// One byte read by a port request on `kernel`; false when it failed.
bool ReadPortByte(HANDLE kernel) {
  const std::uint32_t offset = 8;
  std::uint8_t value = 0;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(kernel, kByteRead, const_cast<std::uint32_t*>(&offset), 4, &value,
                                  1, &returned, nullptr);
  benchmark::DoNotOptimize(value);
  return ok != FALSE;
}

void PortRead(benchmark::State& state, HANDLE kernel) {
  for (auto _ : state) {
    if (!ReadPortByte(kernel)) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

void BM_PortInProcess(benchmark::State& state) { PortRead(state, Bench::Get().local_kernel); }
void BM_PortService(benchmark::State& state) { PortRead(state, Bench::Get().remote_kernel); }

void BM_BusAccess(benchmark::State& state) {
  sim::IoBus& bus = Bench::Get().bus();
  for (auto _ : state) benchmark::DoNotOptimize(bus.InByte(0x300 + 8));
}

// The two above in alternating batches, each timed in this thread's CPU
// time: on a shared, loaded machine both sides then see the same load (run
// one after the other, a burst of other work lands on one of them only), and
// time the thread spends preempted counts for neither.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_PortAndBusInterleaved(benchmark::State& state) {
  constexpr int kBatch = 4096;
  const HANDLE kernel = Bench::Get().local_kernel;
  sim::IoBus& bus = Bench::Get().bus();
  double port = 0.0, direct = 0.0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int i = 0; i < kBatch; ++i) {
      if (!ReadPortByte(kernel)) {
        state.SkipWithError("request failed");
        return;
      }
    }
    const double middle = ThreadSeconds();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(bus.InByte(0x300 + 8));
    const double end = ThreadSeconds();
    port += middle - start;
    direct += end - middle;
  }
  const double accesses = static_cast<double>(state.iterations()) * kBatch;
  state.counters["port_cpu_seconds"] = port / accesses;
  state.counters["bus_cpu_seconds"] = direct / accesses;
}

// The same sizes as a port request and its reply, echoed by a thread.
void BM_BareRoundTrip(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket");
    return;
  }
  std::thread echo([fd = pair[1]] {
    std::uint8_t buffer[256];
    for (;;) {
      const ssize_t n = trbservice::ReceiveMessage(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      trbservice::SendMessage(fd, buffer, 33);
    }
  });
  std::uint8_t request[84] = {};
  std::uint8_t reply[256];
  for (auto _ : state) {
    trbservice::SendMessage(pair[0], request, sizeof request);
    benchmark::DoNotOptimize(trbservice::ReceiveMessage(pair[0], reply, sizeof reply));
  }
  shutdown(pair[0], SHUT_RDWR);
  echo.join();
  close(pair[0]);
  close(pair[1]);
}

void Continuous(benchmark::State& state, DeviceHandle device, HGLOBAL buffer) {
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer));
  if (FAIIntStart(device, 0, kRate, 0, 0, value, kCount, 1, 1) != 0) {
    state.SkipWithError("start refused");
    return;
  }
  // As an application does: each half copied out once it is complete, every
  // 20 ms of card time (2000 conversions, less than a half), so that nothing
  // is written over; a lost half (S4 moving) ends the benchmark.
  std::vector<std::uint16_t> half(kCount / 2);
  std::uint64_t written = 0, copied = 0;
  std::uint32_t last_s2 = 0;
  for (auto _ : state) {
    for (int step = 0; step < 5; ++step) {
      Sleep(20);
      std::uint16_t first, s1, s3, lost;
      std::uint32_t s2;
      if (FAICheck(device, &first, &s1, &s2, &s3, &lost) != 0 || lost != 0) {
        state.SkipWithError("overrun");
        FAITerminate(device);
        return;
      }
      written += static_cast<std::uint32_t>(s2 - last_s2);
      last_s2 = s2;
      while (written >= copied + kCount / 2) {
        const auto index = static_cast<std::uint32_t>(copied % kCount);
        if (FAITransfer(device, 0, half.data(), 0, index, kCount / 2, 0) != 0) {
          state.SkipWithError("overrun");
          FAITerminate(device);
          return;
        }
        copied += kCount / 2;
      }
    }
  }
  FAITerminate(device);
  state.counters["card_s"] = benchmark::Counter(0.1 * static_cast<double>(state.iterations()));
}

void BM_ContinuousInProcess(benchmark::State& state) {
  Continuous(state, Bench::Get().local, Bench::Get().local_buffer);
}
void BM_ContinuousService(benchmark::State& state) {
  Continuous(state, Bench::Get().remote, Bench::Get().remote_buffer);
}

BENCHMARK(BM_PortInProcess);
BENCHMARK(BM_PortService);
BENCHMARK(BM_BusAccess);
BENCHMARK(BM_PortAndBusInterleaved)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareRoundTrip)->UseRealTime();
BENCHMARK(BM_ContinuousInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuousService)->Unit(benchmark::kMillisecond);

TRB_BENCH_ROW({.measure = "port request through the service vs a bare socket round trip",
               .value = trbbench::Figure("BM_PortService", "seconds"),
               .peer = trbbench::Figure("BM_BareRoundTrip", "seconds"),
               .goal = trbbench::AtMost(2.0)});
// Through the service a request costs a socket round trip (the row above);
// what the stack adds in process is measured against the bus itself, the two
// timed in alternating batches (BM_PortInProcess and BM_BusAccess, run one
// after the other, are in the log).
TRB_BENCH_ROW({.measure = "port request through the whole stack in process vs the I/O bus access",
               .value = trbbench::Figure("BM_PortAndBusInterleaved", "port_cpu_seconds",
                                         "BM_PortAndBusInterleaved port CPU s"),
               .peer = trbbench::Figure("BM_PortAndBusInterleaved", "bus_cpu_seconds",
                                        "BM_PortAndBusInterleaved bus CPU s"),
               .goal = trbbench::AtMost(1.5)});
TRB_BENCH_ROW({.measure = "continuous 100 kS/s, CPU per card second, service vs in process",
               .value = trbbench::Figure("BM_ContinuousService", "cpu_seconds"),
               .peer = trbbench::Figure("BM_ContinuousInProcess", "cpu_seconds"),
               .goal = trbbench::AtMost(1.5)});

}  // namespace
