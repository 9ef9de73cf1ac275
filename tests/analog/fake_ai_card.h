// A register-level stand-in for an analog input card behind the kernel
// driver, for tests that need exact register sequences or a converter that
// misbehaves on purpose (never finishes, finishes late, no external
// trigger). It records every access in order.
//
// What it models: the multiplexer scan (offset 2: bits 7-4 last, 3-0 first
// channel), a gain latch per channel written through offset 1, a conversion
// started by any write to offset 0 that converts the current channel with
// the ideal transfer of its gain code and steps the scan, the status bit 7
// (busy for a chosen number of status reads after a start), the two data
// bytes, and offset 3 as a plain latch. Reads of other offsets give 0.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel_device.h"
#include "platform/time_source.h"
#include "qeltrbs_kernel.h"

namespace trbtest {

struct PortAccess {
  bool write;
  std::uint16_t offset;
  std::uint16_t value;
  bool operator==(const PortAccess&) const = default;
};
inline PortAccess W(std::uint16_t offset, std::uint16_t value) { return {true, offset, value}; }
inline PortAccess R(std::uint16_t offset, std::uint16_t value) { return {false, offset, value}; }

inline std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
  return os << (a.write ? "W(" : "R(") << a.offset << ", 0x" << std::hex << a.value << std::dec
            << ")";
}

class FakeAiCard : public platform::DeviceProvider {
 public:
  static constexpr int kNeverReady = -1;

  explicit FakeAiCard(bool high_gain_ranges = false) : high_gain_(high_gain_ranges) {
    platform::SetDeviceProvider(this);
  }
  ~FakeAiCard() override { platform::SetDeviceProvider(nullptr); }

  void AddDevice(const std::string& name) { devices_.insert(name); }
  void set_high_gain_ranges(bool on) { high_gain_ = on; }

  // Voltage on an A/D input.
  void SetVolts(int channel, double volts) { volts_[channel] = volts; }
  // Status reads after a start that still find the converter busy;
  // kNeverReady for a converter that never finishes.
  void set_busy_reads(int reads) { busy_reads_ = reads; }
  // Whether an externally triggered conversion is waiting: with the
  // external trigger selected (2 written to offset 9) the status shows
  // exactly this.
  void set_external_result_ready(bool ready) { external_ready_ = ready; }
  // Forces the two data bytes, whatever was converted.
  void set_data_bytes(std::uint8_t low, std::uint8_t high) { forced_data_ = {low, high}; }

  const std::vector<PortAccess>& trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }
  int Reads(std::uint16_t offset) const { return Count(false, offset); }
  int Writes(std::uint16_t offset) const { return Count(true, offset); }
  std::vector<PortAccess> WritesOnly() const {
    std::vector<PortAccess> writes;
    for (const PortAccess& a : trace_)
      if (a.write) writes.push_back(a);
    return writes;
  }
  std::uint8_t gain_latch(int channel) const { return gain_[channel]; }
  std::uint8_t digital_out0() const { return dout0_; }

  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD,
                                               DWORD* error) override {
    if (!devices_.count(std::string(name))) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<Device>(this);
  }

 private:
  class Device : public platform::KernelDevice {
   public:
    explicit Device(FakeAiCard* card) : card_(card) {}
    DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                  DWORD* returned, std::shared_ptr<platform::PendingIo>) override {
      const auto* bytes = static_cast<const BYTE*>(in);
      const auto offset = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
      *returned = 0;
      switch (code) {
        case IOCTL_QEL_WRITE_BYTE:
          card_->Write(offset, bytes[4]);
          return ERROR_SUCCESS;
        case IOCTL_QEL_READ_BYTE: {
          const std::uint8_t value = card_->Read(offset);
          std::memcpy(out, &value, 1);
          *returned = 1;
          return ERROR_SUCCESS;
        }
        default:
          return ERROR_INVALID_FUNCTION;
      }
    }

   private:
    FakeAiCard* card_;
  };

  int Count(bool write, std::uint16_t offset) const {
    return static_cast<int>(std::count_if(trace_.begin(), trace_.end(), [&](const PortAccess& a) {
      return a.write == write && a.offset == offset;
    }));
  }

  void Write(std::uint16_t offset, std::uint8_t value) {
    trace_.push_back(W(offset, value));
    switch (offset) {
      case 0:
        Convert();
        break;
      case 1:
        gain_[current_] = value;
        break;
      case 2:
        first_ = value & 0x0F;
        last_ = value >> 4;
        current_ = first_;
        break;
      case 3:
        dout0_ = value;
        break;
      case 9:
        external_ = value == 2;
        break;
      default:
        break;
    }
  }

  std::uint8_t Read(std::uint16_t offset) {
    std::uint8_t value = 0;
    switch (offset) {
      case 0:
        value = forced_data_ ? (*forced_data_)[0] : static_cast<std::uint8_t>((data_ & 0x0F) << 4);
        break;
      case 1:
        value = forced_data_ ? (*forced_data_)[1] : static_cast<std::uint8_t>(data_ >> 4);
        break;
      case 8:
        value = Busy() ? 0x80 : 0x00;
        break;
      default:
        break;
    }
    trace_.push_back(R(offset, value));
    return value;
  }

  bool Busy() {
    if (external_) return !external_ready_;
    if (busy_reads_ == kNeverReady) return true;
    if (busy_left_ > 0) {
      --busy_left_;
      return true;
    }
    return false;
  }

  // The ideal converter: reading = zero + V * (4095 - zero) / full scale,
  // rounded, within 0..4095.
  void Convert() {
    busy_left_ = busy_reads_;
    const int gain = gain_[current_];
    static constexpr std::array<double, 9> kStandard = {5, 2.5, 1.25, 0.625, 10, 5, 2.5, 1.25, 10};
    static constexpr std::array<double, 12> kHighGain = {5,   0.5,  0.05, 0.005, 10,  1,
                                                         0.1, 0.01, 10,   1,     0.1, 0.01};
    const double full_scale =
        high_gain_ ? kHighGain[std::min(gain, 11)] : kStandard[std::min(gain, 8)];
    const double zero = (gain >= 4 && gain <= 7) ? 0.0 : 2047.0;
    const double code = std::round(zero + volts_[current_] * (4095.0 - zero) / full_scale);
    data_ = static_cast<std::uint16_t>(std::clamp(code, 0.0, 4095.0));
    // The scan steps on after each conversion, from the last channel back
    // to the first.
    current_ = current_ == last_ ? first_ : (current_ + 1) & 0x0F;
  }

  std::set<std::string> devices_;
  bool high_gain_;
  std::array<double, 16> volts_{};
  std::array<std::uint8_t, 16> gain_{};
  int first_ = 0, last_ = 0, current_ = 0;
  std::uint8_t dout0_ = 0;
  int busy_reads_ = 0;
  int busy_left_ = 0;
  bool external_ = false;
  bool external_ready_ = false;
  std::uint16_t data_ = 0;
  std::optional<std::array<std::uint8_t, 2>> forced_data_;
  std::vector<PortAccess> trace_;
};

// Time that moves only when the library spends it: each tick-count query
// costs a microsecond, Sleep adds its amount, and a wait runs to its
// time-out. Installed for the object's life.
class TickingTime : public platform::TimeSource {
 public:
  TickingTime() { platform::SetTimeSource(this); }
  ~TickingTime() override { platform::SetTimeSource(nullptr); }
  std::uint64_t NowNs() override { return now_ += 1000; }
  void SleepNs(std::uint64_t ns) override {
    now_ += ns;
    slept_ns_ += ns;
  }
  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override {
    if (timeout_ns != platform::kWaitForever) now_ += timeout_ns;
    return ready();
  }
  void Notify() override {}

  std::uint64_t now_ns() const { return now_; }
  std::uint64_t slept_ns() const { return slept_ns_; }
  // Sets the time, so tests can start a busy wait just before the
  // millisecond tick wraps around.
  void set_now_ns(std::uint64_t ns) { now_ = ns; }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t slept_ns_ = 0;
};

}  // namespace trbtest
