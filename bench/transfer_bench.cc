// FAITransfer of 32768 acquired samples, side by side with what it is held
// against: memcpy of the same destination (32768 floats) and comedilib's
// generic conversion, comedi_to_phys, in a loop over the same readings with
// a range filled by hand (no card driver). Bandwidth is counted in
// destination bytes for all of them (4 a sample in volts, 2 as readings).
//
// The acquisitions are taken once, in virtual time, on a TRB-621: by
// interrupt into the caller's buffer (single channel, and a scan of four
// gains) and by DMA into the kernel driver's buffer (which each transfer
// copies out first). Each FAITransfer includes its kernel request.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_hive.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "qeltrbs_settings.h"
#include "scratch_folder.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "table.h"

#if TRB_HAVE_COMEDI
#include <comedilib.h>
#endif

namespace {

constexpr std::uint32_t kSamples = 32768;
constexpr std::uint32_t kRate = 100000;

// Device 0: a TRB-621 with a sine on inputs 0-3; devices 1 and 2 the same
// card type for the scan and the DMA acquisition, so that the three
// acquisitions stay side by side.
class Acquisitions {
 public:
  Acquisitions() {
    dir_ = trbbench::ScratchFolder("transfer");
    setenv("TRB_HIVE_FSYNC", "0", 1);
    sim::UndecodedWriteLog::SetEnabled(false);
    platform::SetRegistryHivePath(dir_ + "/HKLM.reg");
    sim::Scenario scenario;
    for (std::uint32_t n = 0; n < 3; ++n) {
      Configure(n, 0x300 + 0x20 * n, 3 + n, n == 2 ? 1 : 3);
      sim::CardSpec& card = scenario.AddCard(n, 109, 0x300 + 0x20 * n).Dma(n == 2 ? 1 : 3);
      for (int ch = 0; ch < 4; ++ch) {
        card.Signal(ch, sim::SineSpec{4.0, 100.0 * (ch + 1), 0.0, 0.0});
      }
    }
    auto created = sim::SimulatedSystem::Create(scenario);
    if (!created.ok()) std::abort();
    system_ = std::move(created.value());
    for (std::uint32_t n = 0; n < 3; ++n) DeviceOpen(n, &handles_[n]);
    buffer_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSamples * sizeof(std::uint16_t));
    scan_buffer_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSamples * sizeof(std::uint16_t));
    std::uint16_t gains[4] = {0, 1, 2, 3};
    std::uint32_t capacity = 0, address = 0;
    if (FAIIntStart(single(), 0, kRate, 0, 0, Value(buffer_), kSamples, 0, 1) != 0 ||
        FAIIntScanStart(scan(), 0, kRate, 4, 0, gains, Value(scan_buffer_), kSamples, 0, 1) != 0 ||
        AllocateDMABuffer(dma(), 0, kSamples, &capacity, &address) != 0 ||
        FAIDmaStart(dma(), 0, kRate, 0, 0, 1, kSamples) != 0) {
      std::abort();
    }
    Sleep(kSamples * 1000 / kRate + 50);  // virtual time: all three end
  }

  DeviceHandle single() const { return handles_[0]; }
  DeviceHandle scan() const { return handles_[1]; }
  DeviceHandle dma() const { return handles_[2]; }

 private:
  static std::uint32_t Value(HGLOBAL block) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  }
  static void Configure(std::uint32_t n, std::uint32_t base, std::uint32_t irq, std::uint32_t dma) {
    QelDeviceSettings s{};
    if (QelDefaultSettings(109, &s) != 0) std::abort();
    s.base_address = base;
    s.interrupt = irq;
    s.dma = dma;
    s.timer_clock = 10;
    if (QelWriteSettings(n, &s) != 0) std::abort();
  }

  std::string dir_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  DeviceHandle handles_[3] = {0, 0, 0};
  HGLOBAL buffer_ = nullptr;
  HGLOBAL scan_buffer_ = nullptr;
};

Acquisitions& Machine() {
  static Acquisitions* acquisitions = new Acquisitions();  // one machine for the whole run
  return *acquisitions;
}

void Transfer(benchmark::State& state, DeviceHandle h, std::uint16_t convert) {
  std::vector<float> volts(kSamples);
  std::vector<std::uint16_t> readings(kSamples);
  void* out = convert != 0 ? static_cast<void*>(volts.data()) : readings.data();
  for (auto _ : state) {
    if (FAITransfer(h, 0, out, convert, 0, kSamples, 0) != 0) {
      state.SkipWithError("FAITransfer refused");
      break;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples *
                          (convert != 0 ? 4 : 2));
}

void BM_TransferVolts(benchmark::State& state) { Transfer(state, Machine().single(), 1); }
void BM_TransferVoltsScan(benchmark::State& state) { Transfer(state, Machine().scan(), 1); }
void BM_TransferVoltsDma(benchmark::State& state) { Transfer(state, Machine().dma(), 1); }
void BM_TransferReadings(benchmark::State& state) { Transfer(state, Machine().single(), 0); }
// A transfer of one sample: what a call costs besides its samples.
void BM_TransferOne(benchmark::State& state) {
  float v = 0;
  for (auto _ : state) FAITransfer(Machine().single(), 0, &v, 1, 0, 1, 0);
}
BENCHMARK(BM_TransferOne);

// The same destination filled by memcpy.
void BM_Memcpy(benchmark::State& state) {
  std::vector<float> source(kSamples, 1.0f);
  std::vector<float> destination(kSamples);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kSamples * sizeof(float));
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 4);
}

BENCHMARK(BM_TransferVolts);
BENCHMARK(BM_TransferVoltsScan);
BENCHMARK(BM_TransferVoltsDma);
BENCHMARK(BM_TransferReadings);
BENCHMARK(BM_Memcpy);

TRB_BENCH_ROW({.measure = "FAITransfer to volts vs memcpy, 32768 samples",
               .value = trbbench::Figure("BM_TransferVolts", "bytes_per_second"),
               .peer = trbbench::Figure("BM_Memcpy", "bytes_per_second"),
               .goal = trbbench::Percent(trbbench::AtLeast(0.25))});
TRB_BENCH_ROW({.measure = "FAITransfer to volts, 4-gain scan, vs memcpy",
               .value = trbbench::Figure("BM_TransferVoltsScan", "bytes_per_second"),
               .peer = trbbench::Figure("BM_Memcpy", "bytes_per_second"),
               .goal = trbbench::Percent(trbbench::AtLeast(0.25))});

#if TRB_HAVE_COMEDI
// comedilib's conversion of the same readings, one call a sample, to the
// same floats; the range as a bipolar +/-5 V input of a 12-bit card would
// report it.
void BM_ComediToPhys(benchmark::State& state) {
  std::vector<lsampl_t> readings(kSamples);
  for (std::uint32_t i = 0; i < kSamples; ++i) readings[i] = (i * 2654435761u) >> 20;
  comedi_range range{};
  range.min = -5.0;
  range.max = 5.0;
  range.unit = UNIT_volt;
  std::vector<float> volts(kSamples);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kSamples; ++i) {
      volts[i] = static_cast<float>(comedi_to_phys(readings[i], &range, 4095));
    }
    benchmark::DoNotOptimize(volts.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 4);
}
BENCHMARK(BM_ComediToPhys);

TRB_BENCH_ROW({.measure = "FAITransfer to volts vs comedi_to_phys loop, 32768 samples",
               .value = trbbench::Figure("BM_TransferVolts", "bytes_per_second"),
               .peer = trbbench::Figure("BM_ComediToPhys", "bytes_per_second"),
               .goal = trbbench::AtLeast(5)});
#else
[[maybe_unused]] const bool kComediNote = [] {
  std::fprintf(stderr,
               "bench_transfer_bench: comedilib (libcomedi-dev) not found when built; the "
               "comedi_to_phys peer is left out\n");
  return true;
}();
#endif

}  // namespace
