// Virtual time is deterministic: the same scenario, driven the same way,
// gives the same samples, the same register trace (times included) and the
// same event times, bit for bit, whatever the clock's internals. Each case
// runs one acquisition mode end to end through the library on the simulated
// machine and folds everything observable into one digest; the expected
// digests were taken before the clock's event queue and waits were reworked,
// so a change to how events are stored, batched or waited for that moves
// anything a program can see shows up here. (The two DMA digests were taken
// again when DMA acquisitions gained their half notices and S2 became the
// samples stored since the start, counted from the controller exactly; the
// cyclic one reads the half that is complete.)
//
// The digests hold where floating point is IEEE double arithmetic (SSE on
// x86): the x87 unit of a plain -m32 build rounds the signals differently.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "sim/io_bus.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace {

// 64-bit FNV-1a over everything fed to it.
class Digest {
 public:
  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= p[i];
      hash_ *= 0x100000001B3ull;
    }
  }
  template <typename T>
  void Value(const T& value) {
    Bytes(&value, sizeof value);
  }
  template <typename T>
  void Values(const std::vector<T>& values) {
    Value(static_cast<std::uint64_t>(values.size()));  // the same bytes in a 32-bit build
    Bytes(values.data(), values.size() * sizeof(T));
  }
  std::uint64_t hash() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Device 0: a TRB-621 at 0x300 (IRQ 5, DMA 3); device 1: a TRB-623 at 0x320
// (IRQ 7, DMA 1). Moving signals with noise, so every sample depends on the
// exact time of its conversion.
class Timeline {
 public:
  Timeline() {
    Configure(0, kBoardTrb621, 0x300, 5, 3);
    Configure(1, kBoardTrb623, 0x320, 7, 1);
    sim::Scenario scenario;
    scenario.noise_seed = 7;
    sim::SumSpec noisy_sine;
    noisy_sine.terms = {sim::SineSpec{4.0, 1000.0, 0.0, 30.0}, sim::NoiseSpec{0.02, 0.0, {}}};
    scenario.AddCard(0, kBoardTrb621, 0x300)
        .Irq(5)
        .Dma(3)
        .Signal(0, noisy_sine)
        .Signal(1, sim::RampSpec{-4.0, 4.0, 250.0, 0.0})
        .Signal(2, sim::NoiseSpec{0.5, 1.0, {}})
        .Signal(3, sim::SquareSpec{2.0, 700.0, 0.5, 0.3, 0.0});
    scenario.AddCard(1, kBoardTrb623, 0x320)
        .Irq(7)
        .Dma(1)
        .Signal(0, noisy_sine)
        .Signal(1, sim::SineSpec{1.0, 3300.0, 0.25, 0.0});
    auto created = sim::SimulatedSystem::Create(scenario);
    if (!created.ok()) {
      ADD_FAILURE() << created.error().ToString();
      return;
    }
    system_ = std::move(created.value());
    system_->bus().EnableTrace(true);
    EXPECT_EQ(DeviceOpen(0, &trb621_), 0u);
    EXPECT_EQ(DeviceOpen(1, &trb623_), 0u);
  }
  ~Timeline() {
    if (trb621_ != 0) DeviceClose(&trb621_);
    if (trb623_ != 0) DeviceClose(&trb623_);
    system_.reset();
    for (HGLOBAL block : blocks_) {
      while (GlobalUnlock(block)) {
      }
      GlobalFree(block);
    }
  }

  bool ok() const { return system_ != nullptr && trb621_ != 0 && trb623_ != 0; }
  DeviceHandle trb621() const { return trb621_; }
  DeviceHandle trb623() const { return trb623_; }
  sim::Nanos Now() { return system_->clock().Now(); }

  std::uint32_t Buffer(std::uint32_t samples) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(samples) * 2);
    blocks_.push_back(block);
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  }

  // Folds the register trace so far and the machine's time into `digest`.
  void FoldTrace(Digest& digest) {
    for (const sim::BusAccess& a : system_->bus().trace()) {
      digest.Value(a.time);
      digest.Value(a.port);
      digest.Value(a.value);
      digest.Value(static_cast<std::uint8_t>(a.write | (a.word << 1)));
    }
    digest.Value(static_cast<std::uint64_t>(system_->bus().trace().size()));
    digest.Value(Now());
  }

 private:
  static void Configure(std::uint32_t n, std::uint32_t board, std::uint32_t base, std::uint32_t irq,
                        std::uint32_t dma) {
    qel::DeviceSettings s = trbtest::SettingsFor(board, base);
    s.interrupt = irq;
    s.dma = dma;
    ASSERT_EQ(trbtest::StoreDevice(n, s), 0u);
  }

  trbtest::TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  DeviceHandle trb621_ = 0;
  DeviceHandle trb623_ = 0;
  std::vector<HGLOBAL> blocks_;
};

// Waits for `wanted` events with CheckEvent, folding each kind and the time
// it arrived at.
void FoldEvents(Timeline& t, DeviceHandle h, int wanted, Digest& digest) {
  for (int i = 0; i < wanted; ++i) {
    std::uint16_t type = 0;
    ASSERT_EQ(CheckEvent(h, &type, 200), 0u) << "event " << i;
    digest.Value(type);
    digest.Value(t.Now());
    if (type == QEL_EVENT_TERMINATED) return;
  }
}

// Polls the status with 1 ms sleeps until the acquisition has ended.
void AwaitEnd(Timeline& /*t*/, DeviceHandle h, Digest& digest) {
  for (int polls = 0; polls < 1000; ++polls) {
    std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    ASSERT_EQ(FAICheck(h, &first, &s1, &s2, &s3, &s4), 0u);
    digest.Value(s2);
    if (s1 != 1) return;
    Sleep(1);
  }
  ADD_FAILURE() << "the acquisition did not end";
}

std::vector<std::uint16_t> Readings(DeviceHandle h, std::uint32_t first, std::uint32_t n) {
  std::vector<std::uint16_t> out(n, 0xFFFF);
  EXPECT_EQ(FAITransfer(h, 0, out.data(), 0, first, n, 0), 0u);
  // The signals move: a run of samples that does not is no acquisition.
  const auto [low, high] = std::minmax_element(out.begin(), out.end());
  EXPECT_GT(*high - *low, 100) << n << " samples from " << first;
  return out;
}

void InterruptWithEvents(Timeline& t, Digest& d) {
  ASSERT_EQ(EnableEvent(t.trb621(), QEL_EVENT_BUFCHANGE | QEL_EVENT_TERMINATED, 1, 1), 0u);
  ASSERT_EQ(FAIIntStart(t.trb621(), 0, 100000, 0, 0, t.Buffer(2048), 2048, 0, 1), 0u);
  FoldEvents(t, t.trb621(), 8, d);
  d.Values(Readings(t.trb621(), 0, 2048));
  FAIStop(t.trb621());
}

void InterruptScanCyclic(Timeline& t, Digest& d) {
  std::uint16_t gains[4] = {0, 1, 2, 3};
  ASSERT_EQ(EnableEvent(t.trb621(), QEL_EVENT_BUFCHANGE, 1, 1), 0u);
  ASSERT_EQ(FAIIntScanStart(t.trb621(), 0, 50000, 4, 0, gains, t.Buffer(1024), 1024, 1, 1), 0u);
  std::uint32_t consumed = 0;
  for (int pass = 0; pass < 5; ++pass) {
    FoldEvents(t, t.trb621(), 1, d);
    std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    ASSERT_EQ(FAICheck(t.trb621(), &first, &s1, &s2, &s3, &s4), 0u);
    const std::uint32_t end = s3 == 1 ? 512 : 1024;
    if (end > consumed) d.Values(Readings(t.trb621(), consumed, end - consumed));
    consumed = end == 1024 ? 0 : end;
  }
  FAIStop(t.trb621());
}

void Fifo(Timeline& t, Digest& d) {
  ASSERT_EQ(FAIIntStart(t.trb623(), 0, 100000, 0, 0, t.Buffer(4096), 4096, 0, 512), 0u);
  AwaitEnd(t, t.trb623(), d);
  d.Values(Readings(t.trb623(), 0, 4096));
  FAIStop(t.trb623());
}

void Dma(Timeline& t, Digest& d) {
  std::uint32_t capacity = 0, address = 0;
  ASSERT_EQ(AllocateDMABuffer(t.trb621(), 0, 4096, &capacity, &address), 0u);
  ASSERT_EQ(FAIDmaStart(t.trb621(), 0, 100000, 2, 0, 1, 4096), 0u);
  AwaitEnd(t, t.trb621(), d);
  d.Values(Readings(t.trb621(), 0, 4096));
  FAIStop(t.trb621());
  FreeDMABuffer(t.trb621(), 0);
}

void DmaScanCyclic(Timeline& t, Digest& d) {
  std::uint16_t gains[2] = {0, 1};
  std::uint32_t capacity = 0, address = 0;
  ASSERT_EQ(AllocateDMABuffer(t.trb623(), QEL_DMA_MODE_CYCLIC, 4096, &capacity, &address), 0u);
  ASSERT_EQ(EnableEvent(t.trb623(), QEL_EVENT_BUFCHANGE, 1, 1), 0u);
  ASSERT_EQ(FAIDmaScanStart(t.trb623(), 0, 80000, 2, 0, gains, 1, 4096), 0u);
  // Half, end of the first pass, half of the second: the first half is the
  // one complete (the second pass is writing over the first pass's second).
  FoldEvents(t, t.trb623(), 3, d);
  d.Values(Readings(t.trb623(), 0, 2048));
  FAIStop(t.trb623());
  FreeDMABuffer(t.trb623(), 0);
}

void Polled(Timeline& t, Digest& d) {
  std::vector<float> volts;
  for (std::uint16_t i = 0; i < 64; ++i) {
    float v = 0;
    ASSERT_EQ(AIVoltageIn(t.trb621(), i % 4, i % 4, 0, &v), 0u);
    volts.push_back(v);
  }
  d.Values(volts);
}

struct Case {
  const char* name;
  void (*run)(Timeline&, Digest&);
  std::uint64_t digest;
};

class TimelineTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimelineTest, SamplesTraceAndEventTimesAreUnchanged) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  GTEST_SKIP() << "x87 arithmetic rounds the signals differently";
#endif
  Timeline t;
  ASSERT_TRUE(t.ok());
  Digest d;
  GetParam().run(t, d);
  t.FoldTrace(d);
  char actual[32];
  std::snprintf(actual, sizeof actual, "0x%016" PRIX64, d.hash());
  EXPECT_EQ(d.hash(), GetParam().digest) << "digest now " << actual;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TimelineTest,
    ::testing::Values(Case{"InterruptWithEvents", InterruptWithEvents, 0xA0915658E095F766},
                      Case{"InterruptScanCyclic", InterruptScanCyclic, 0x9B8D9063499DC1D2},
                      Case{"Fifo", Fifo, 0x9CB2E284BD8C46A7}, Case{"Dma", Dma, 0xB7C379E1E32F3199},
                      Case{"DmaScanCyclic", DmaScanCyclic, 0xB4AB31263ACC87C2},
                      Case{"Polled", Polled, 0x351EAAF6E8B58981}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
