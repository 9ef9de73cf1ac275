// Background acquisition end to end: a configured analog input card on the
// simulated machine, its kernel driver running the acquisition through the
// 9x driver, and the library driven through DriverProc in virtual time.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_list.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "qeltrbs_records.h"
#include "sim/chips/ad_converter.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "support/configured_device.h"
#include "support/service_harness.h"
#include "support/temp_hive.h"

namespace trbtest {

// Stores a device's settings, brings up a simulated machine around them, and gives tests short
// calls to start an acquisition, wait for its events and read back its status and samples. A test
// describes its card in a scenario and hands that to Boot, which must succeed first because it
// fills the system and the device handle the other helpers use. The start, event, status and
// transfer helpers pack their arguments into a record whose address goes to DriverProc. Caller
// buffers belong to the fixture until teardown. FitStart works out afterwards when the conversions
// began, so that samples can be compared with their source.
constexpr std::uint32_t kDevice = 0;
constexpr int kIrq = 5;
constexpr int kDmaChannel = 3;

// The record may be a temporary: it lives until the full expression with the call ends. Results
// come back through the pointers inside it, so the record itself can be const.
template <typename Record>
inline std::uint32_t Proc(std::uint32_t code, DeviceHandle h, const Record& record) {
  return DriverProc(0, 0, code, h, reinterpret_cast<std::uintptr_t>(&record));
}

// Adds device 0's card of `board` at 0x300 to `scenario`, its jumpers as
// the configuration says.
inline sim::CardSpec& AcquisitionCard(sim::Scenario& scenario, std::uint32_t board) {
  return scenario.AddCard(kDevice, board, 0x300).Irq(kIrq).Dma(kDmaChannel).PacerClockMHz(10);
}

class SimulatedAcquisitionTest : public ::testing::Test {
 protected:
  // The device is closed while its machine still exists, and the blocks go last, when nothing is
  // left to write into them. GlobalUnlock returns nonzero while locks remain, so the empty loop
  // drops every lock an acquisition left before the block is freed.
  void TearDown() override {
    if (handle_ != 0) DeviceClose(&handle_);
    system_.reset();
    for (HGLOBAL block : buffers_) {
      while (GlobalUnlock(block)) {
      }
      GlobalFree(block);
    }
  }

  // Configures device 0 as `board` (interrupt 5, DMA 3, 10 MHz pacer), builds
  // `scenario`'s machine (in virtual time unless `mode` says otherwise) and
  // opens the device.
  void Boot(std::uint32_t board, const sim::Scenario& scenario, std::uint32_t irq = kIrq,
            std::uint32_t dma = kDmaChannel, sim::ClockMode mode = sim::ClockMode::kVirtual) {
    // The settings are stored before the machine is created and the device opened. An `irq` or
    // `dma` given here changes only the stored configuration, not the jumpers in `scenario`. A
    // failed assertion leaves Boot alone, not the calling test.
    qel::DeviceSettings s = SettingsFor(board);
    s.interrupt = irq;
    s.dma = dma;
    ASSERT_EQ(StoreDevice(kDevice, s), 0u);
    auto created = CreateSystem(scenario, mode);
    ASSERT_TRUE(created.ok()) << created.error().ToString();
    system_ = std::move(created.value());
    ASSERT_EQ(
        DriverProc(0, 0, kCodeDeviceOpen, kDevice, reinterpret_cast<std::uintptr_t>(&handle_)), 0u);
  }

  // A caller's buffer of `count` samples, as the handle value the starts take.
  std::uint32_t Buffer(std::uint32_t count) {
    // Two bytes a sample: 4096 samples take 8192 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(count) * 2);
    buffers_.push_back(block);
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  }
  static UINT LockCount(std::uint32_t buffer) {
    // The low byte of GlobalFlags is the lock count; the mask drops the other flags.
    return GlobalFlags(reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(buffer))) &
           GMEM_LOCKCOUNT;
  }

  std::uint32_t IntStart(std::uint32_t rate, std::uint16_t channel, std::uint16_t gain,
                         std::uint32_t buffer, std::uint32_t count, bool cyclic = false,
                         std::uint16_t trigger_count = 1, std::uint16_t option = 0) {
    return Proc(kCodeFAIIntStart, handle_,
                FAIIntStartRecord{option, rate, channel, gain, buffer, count,
                                  static_cast<std::uint16_t>(cyclic), trigger_count});
  }
  std::uint32_t IntScanStart(std::uint32_t rate, std::uint16_t start_channel,
                             std::vector<std::uint16_t>& gains, std::uint32_t buffer,
                             std::uint32_t count, bool cyclic = false) {
    // The scan's length is the number of gains, one for each position. The trigger count is fixed
    // at 1, so a test that needs another builds the record itself.
    return Proc(
        kCodeFAIIntScanStart, handle_,
        FAIIntScanStartRecord{0, rate, static_cast<std::uint16_t>(gains.size()), start_channel,
                              gains.data(), buffer, count, static_cast<std::uint16_t>(cyclic), 1});
  }
  std::uint32_t DmaStart(std::uint32_t rate, std::uint16_t channel, std::uint16_t gain,
                         std::uint32_t count, std::uint16_t option = 0) {
    return Proc(kCodeFAIDmaStart, handle_,
                FAIDmaStartRecord{option, rate, channel, gain, 1, count});
  }
  std::uint32_t DmaScanStart(std::uint32_t rate, std::uint16_t start_channel,
                             std::vector<std::uint16_t>& gains, std::uint32_t count) {
    return Proc(kCodeFAIDmaScanStart, handle_,
                FAIDmaScanStartRecord{0, rate, static_cast<std::uint16_t>(gains.size()),
                                      start_channel, gains.data(), 1, count});
  }
  std::uint32_t Allocate(std::uint16_t mode, std::uint32_t samples, std::uint32_t* r1 = nullptr,
                         std::uint32_t* r2 = nullptr) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // Callers that don't want the two results still pass valid pointers, to locals that outlive
    // the call.
    return Proc(kCodeAllocateDMABuffer, handle_,
                AllocateDMABufferRecord{mode, samples, r1 ? r1 : &a, r2 ? r2 : &b});
  }
  std::uint32_t FreeBuffer() { return DriverProc(0, 0, kCodeFreeDMABuffer, handle_, 0); }
  std::uint32_t Stop() { return DriverProc(0, 0, kCodeFAIStop, handle_, 0); }
  std::uint32_t Terminate() { return DriverProc(0, 0, kCodeFAITerminate, handle_, 0); }
  std::uint32_t Overrun() { return DriverProc(0, 0, kCodeClearOverrun, handle_, 0); }
  std::uint32_t Events(std::uint16_t mask, std::uint16_t enable, std::uint16_t count) {
    return Proc(kCodeEnableEvent, handle_, EnableEventRecord{mask, enable, count});
  }
  std::uint32_t WaitEvent(std::uint16_t* type, std::uint32_t timeout_ms) {
    return Proc(kCodeCheckEvent, handle_, CheckEventRecord{type, timeout_ms});
  }

  // The fields start with all bits set, so one that the check leaves unwritten doesn't pass for a
  // real 0.
  struct Status {
    std::uint16_t s1 = 0xFFFF;
    std::uint32_t s2 = 0xFFFFFFFF;
    std::uint16_t s3 = 0xFFFF;
    std::uint16_t s4 = 0xFFFF;
  };
  Status Check() {
    Status s;
    std::uint16_t first = 0xFFFF;
    EXPECT_EQ(Proc(kCodeFAICheck, handle_, FAICheckRecord{&first, &s.s1, &s.s2, &s.s3, &s.s4}), 0u);
    EXPECT_EQ(first, 0);
    return s;
  }

  // FAITransfer of `n` samples from `first`, in volts.
  std::vector<float> Volts(std::uint32_t first, std::uint32_t n, std::uint32_t* result = nullptr) {
    // -1000 V lies far outside the input ranges, so a sample the transfer didn't write fails the
    // comparison.
    std::vector<float> out(n, -1000.0f);
    const std::uint32_t r =
        Proc(kCodeFAITransfer, handle_, FAITransferRecord{0, out.data(), 1, first, n, 0});
    // A caller that passes `result` judges the code itself; otherwise any failure is recorded
    // here.
    if (result) {
      *result = r;
    } else {
      EXPECT_EQ(r, 0u);
    }
    return out;
  }
  // The same as raw 12-bit readings.
  std::vector<std::uint16_t> Readings(std::uint32_t first, std::uint32_t n) {
    // A 12-bit reading is at most 4095, so 0xFFFF marks a sample that was never written.
    std::vector<std::uint16_t> out(n, 0xFFFF);
    EXPECT_EQ(Proc(kCodeFAITransfer, handle_, FAITransferRecord{0, out.data(), 0, first, n, 0}),
              0u);
    return out;
  }

  // Lets `ms` of virtual time pass.
  static void Wait(DWORD ms) { Sleep(ms); }

  sim::Nanos Now() { return system_->clock().Now(); }

  // Nothing of an acquisition left behind in the 9x platform.
  void ExpectReleased() {
    // The machine's mutex is held so that both answers describe the same moment. They concern kIrq
    // and kDmaChannel, whatever levels Boot was given.
    std::lock_guard<std::recursive_mutex> lock(system_->machine().mutex());
    EXPECT_FALSE(system_->vmm_platform().IrqHooked(kIrq));
    EXPECT_FALSE(system_->vmm_platform().DmaChannelVirtualized(kDmaChannel));
  }

  // The device number plus one sits above the low 12 bits, which hold the status: for device 0,
  // status 5 becomes 0x1005.
  static std::uint32_t Dev(std::uint32_t code) { return ((kDevice + 1) << 12) + code; }

  TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  // 0 means nothing to close: a test that closes the device itself sets this back to 0 so that
  // TearDown doesn't close it again.
  DeviceHandle handle_ = 0;
  std::vector<HGLOBAL> buffers_;
};

// The first conversion time that makes `samples` (volts, one per period)
// follow `signal`: searched in 100 ns steps over [from, from + span).
template <typename Signal>
sim::Nanos FitStart(Signal& signal, const std::vector<float>& samples, sim::Nanos period,
                    sim::Nanos from, sim::Nanos span) {
  sim::Nanos best = from;
  double best_error = 1e9;
  // The first 64 samples are enough for the fit and bound its cost: a 2 ms span has 20,000
  // candidate starts, each compared with up to 64 samples.
  const std::size_t n = samples.size() < 64 ? samples.size() : 64;
  for (sim::Nanos t0 = from; t0 < from + span; t0 += 100) {
    double worst = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      // A candidate is judged by its largest error, not its average, so one sample far off rules
      // it out. At 10 kS/s the period is 100,000 ns, and sample 63 is compared with the signal 6.3
      // ms after `t0`.
      worst = std::max(
          worst, std::abs(signal.Volts(t0 + static_cast<sim::Nanos>(k) * period) - samples[k]));
    }
    // Strictly less, so the earliest of equally good starts wins. With no samples each error is 0
    // and `from` is returned, as it is for an empty span.
    if (worst < best_error) {
      best_error = worst;
      best = t0;
    }
  }
  return best;
}

}  // namespace trbtest
