// What a background acquisition costs on the simulated machine, side by side:
// 10240 samples at 100 kS/s by interrupt (one per conversion), through the
// TRB-623's FIFO (one interrupt per 512), and by DMA, against the same
// number of polled conversions (AIVoltageIn); and the host time of one
// acquisition start (BM_Start, wall clock). Counters:
//   samples/s   samples delivered per second of host CPU time
//   realtime    seconds of card time simulated per second of host CPU time
//               (at least 1: the simulated card keeps up with a real one)
// Rates are taken against the process's CPU time, not the wall clock: on a
// shared host the wall clock counts the other programs' turns too, and
// virtual time runs on the calling thread alone.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry_hive.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "qeltrbs_settings.h"
#include "scratch_folder.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "table.h"

namespace {

constexpr std::uint32_t kRate = 100000;
constexpr std::uint32_t kCount = 10240;

// Device 0: a TRB-621; device 1: a TRB-623. Sines on their inputs.
class Bench {
 public:
  Bench() {
    // The machine lives until the process ends (see Machine()), its folder
    // until then.
    dir_ = trbbench::ScratchFolder("acquisition");
    setenv("TRB_HIVE_FSYNC", "0", 1);
    sim::UndecodedWriteLog::SetEnabled(false);
    platform::SetRegistryHivePath(dir_ + "/HKLM.reg");
    Configure(0, 109, 0x300, 3);
    Configure(1, 177, 0x320, 1);
    sim::Scenario scenario;
    scenario.AddCard(0, 109, 0x300).Dma(3).Signal(0, sim::SineSpec{4.0, 1000.0, 0.0, 0.0});
    scenario.AddCard(1, 177, 0x320).Dma(1).Signal(0, sim::SineSpec{4.0, 1000.0, 0.0, 0.0});
    auto created = sim::SimulatedSystem::Create(scenario);
    if (!created.ok()) std::abort();
    system_ = std::move(created.value());
    DeviceOpen(0, &trb621_);
    DeviceOpen(1, &trb623_);
    buffer_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCount * sizeof(std::uint16_t));
  }
  ~Bench() {
    DeviceClose(&trb621_);
    DeviceClose(&trb623_);
    system_.reset();
    GlobalFree(buffer_);
    platform::SetRegistryHivePath("");
  }

  DeviceHandle trb621_ = 0;
  DeviceHandle trb623_ = 0;
  HGLOBAL buffer_ = nullptr;

  std::uint32_t buffer_value() const {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer_));
  }

 private:
  static void Configure(std::uint32_t n, std::uint32_t board, std::uint32_t base,
                        std::uint32_t dma) {
    QelDeviceSettings s{};
    if (QelDefaultSettings(board, &s) != 0) std::abort();
    s.base_address = base;
    s.interrupt = 5 + 2 * n;
    s.dma = dma;
    s.timer_clock = 10;
    if (QelWriteSettings(n, &s) != 0) std::abort();
  }

  std::string dir_;
  std::unique_ptr<sim::SimulatedSystem> system_;
};

Bench& Machine() {
  static Bench* bench = new Bench();  // one machine for the whole run
  return *bench;
}

// Waits (in card time) until the acquisition has ended by itself.
void AwaitEnd(DeviceHandle h) {
  for (;;) {
    std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    FAICheck(h, &first, &s1, &s2, &s3, &s4);
    if (s1 != 1) return;
    Sleep(10);
  }
}

void Report(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kCount;
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

void BM_Interrupt(benchmark::State& state) {
  Bench& b = Machine();
  for (auto _ : state) {
    if (FAIIntStart(b.trb621_, 0, kRate, 0, 0, b.buffer_value(), kCount, 0, 1) != 0) {
      state.SkipWithError("start refused");
      break;
    }
    AwaitEnd(b.trb621_);
    FAIStop(b.trb621_);
    while (GlobalUnlock(b.buffer_)) {
    }
  }
  Report(state);
}

void BM_Fifo(benchmark::State& state) {
  Bench& b = Machine();
  for (auto _ : state) {
    if (FAIIntStart(b.trb623_, 0, kRate, 0, 0, b.buffer_value(), kCount, 0, 512) != 0) {
      state.SkipWithError("start refused");
      break;
    }
    AwaitEnd(b.trb623_);
    FAIStop(b.trb623_);
    while (GlobalUnlock(b.buffer_)) {
    }
  }
  Report(state);
}

void BM_Dma(benchmark::State& state) {
  Bench& b = Machine();
  std::uint32_t capacity = 0, address = 0;
  AllocateDMABuffer(b.trb621_, 0, kCount, &capacity, &address);
  for (auto _ : state) {
    if (FAIDmaStart(b.trb621_, 0, kRate, 0, 0, 1, kCount) != 0) {
      state.SkipWithError("start refused");
      break;
    }
    AwaitEnd(b.trb621_);
    FAIStop(b.trb621_);
  }
  FreeDMABuffer(b.trb621_, 0);
  Report(state);
}

void BM_Polled(benchmark::State& state) {
  Bench& b = Machine();
  AIConfig(b.trb621_, 0, 0);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      float volts = 0;
      AIVoltageIn(b.trb621_, 0, 0, 0, &volts);
      benchmark::DoNotOptimize(volts);
    }
  }
  const double samples = static_cast<double>(state.iterations()) * kCount;
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
}

// What starting an acquisition costs the host: an interrupt start on the
// TRB-621 (the settings read, the kernel request, the card programmed),
// timed alone; the stop that follows each start is not counted.
void BM_Start(benchmark::State& state) {
  Bench& b = Machine();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t r = FAIIntStart(b.trb621_, 0, 1000, 0, 0, b.buffer_value(), kCount, 0, 1);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (r != 0) {
      state.SkipWithError("start refused");
      break;
    }
    FAIStop(b.trb621_);
    while (GlobalUnlock(b.buffer_)) {
    }
  }
}

BENCHMARK(BM_Interrupt)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Fifo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Dma)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Polled)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Start)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Virtual time runs well ahead of the card it simulates in every mode.
TRB_BENCH_ROW({.measure = "virtual time, 100 kS/s by interrupt",
               .value = trbbench::Figure("BM_Interrupt", "realtime", "card s per CPU s"),
               .peer = trbbench::Limit(1.0, "real time"),
               .goal = trbbench::AtLeast(50)});
TRB_BENCH_ROW({.measure = "virtual time, 100 kS/s through the FIFO",
               .value = trbbench::Figure("BM_Fifo", "realtime", "card s per CPU s"),
               .peer = trbbench::Limit(1.0, "real time"),
               .goal = trbbench::AtLeast(50)});
TRB_BENCH_ROW({.measure = "virtual time, 100 kS/s by DMA",
               .value = trbbench::Figure("BM_Dma", "realtime", "card s per CPU s"),
               .peer = trbbench::Limit(1.0, "real time"),
               .goal = trbbench::AtLeast(50)});

}  // namespace

// Starting an acquisition should cost the host little more than its kernel
// request: no settings file re-read when it has not changed.
TRB_BENCH_ROW({.measure = "acquisition start (interrupt), host time",
               .value = trbbench::Figure("BM_Start", "seconds", "s per start"),
               .peer = trbbench::Limit(50e-6, "50 us"),
               .goal = trbbench::AtMost(1)});
