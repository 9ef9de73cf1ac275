// Stored settings: the registry values of a device as anyone with access to
// the registry may have left them, of any type and any bytes (a hand edit, an
// old tool, a disk error). Reading them must never crash, and a device opened
// from them must survive its operations: every stored number the library uses
// as a channel, count, port or table index comes from here.
//
// For each input the device key of device 0 is written as a hive file whose
// values are the input's (names from the store's own list, plus
// "Daughter 0".."Daughter 15" as column text or raw bytes), then:
//   ReadDeviceSettings; and when it succeeds, DeviceOpen on a scripted kernel
//   device (reads answer one byte value chosen by the input), a round of
//   operations with arguments from the input, and DeviceClose.
// Time is virtual and moves a microsecond with every look at it, as on the
// simulated machine, so settling sleeps and busy waits on the tick count
// cost nothing and still end.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "core/properties.h"
#include "core/settings_store.h"
#include "dio/dio_ports.h"
#include "fuzz_folder.h"
#include "platform/registry_hive.h"
#include "platform/testing/fake_device.h"
#include "platform/time_source.h"
#include "qeltrbs.h"

namespace {

constexpr std::uint32_t kBoardIds[] = {55, 56, 90, 109, 110, 127, 147, 148, 177};

// Every value the store reads, in one list.
constexpr const char* kValueNames[] = {
    "AllowConflicts", "BaseAddress", "ChanConfig", "DMA",        "Interrupt",   "Interrupt1",
    "IoPortCount",    "DeviceName",  "DriverName", "KernelKey",  "NumExpChan",  "CJCChannel",
    "TimerClock",     "AoSettings",  "SyncAO",     "DigPortCfg", "AOSettings 0"};

struct Environment;
Environment* environment = nullptr;
std::string hive_path;
std::string hive_temp_path;
std::uint8_t read_value = 0;

class VirtualTime : public platform::TimeSource {
 public:
  VirtualTime() { platform::SetTimeSource(this); }
  std::uint64_t NowNs() override { return now_ += 1000; }
  void SleepNs(std::uint64_t ns) override { now_ += ns; }
  bool WaitUntil(const std::function<bool()>& ready, std::uint64_t timeout_ns) override {
    if (ready()) return true;
    // Nothing here completes later: a wait ends at its time-out, and one
    // without a time-out would never end.
    if (timeout_ns == platform::kWaitForever) {
      std::fprintf(stderr, "settings: a wait without a time-out for what never comes\n");
      std::abort();
    }
    now_ += timeout_ns;
    return ready();
  }
  void Notify() override {}

 private:
  std::uint64_t now_ = 0;
};

struct Environment {
  Environment() {
    const std::string dir = trbfuzz::PrivateFolder("settings");
    hive_path = dir + "/HKLM.reg";
    hive_temp_path = dir + "/HKLM.reg.new";
    platform::SetRegistryHivePath(hive_path);
    kernel.AddDevice("QELTRBS0");
    kernel.SetResponder([](const platform::testing::DeviceRequest& request) {
      platform::testing::DeviceReply reply;
      reply.out.assign(request.out_size, read_value);
      return reply;
    });
  }
  VirtualTime time;
  platform::testing::FakeDeviceProvider kernel;
};

void AppendHexValue(std::string& text, const std::string& name, std::uint32_t type,
                    const std::vector<std::uint8_t>& bytes) {
  char head[16];
  std::snprintf(head, sizeof head, "=hex(%x):", type);
  text += "\"" + name + "\"" + head;
  const bool wide = type == REG_SZ || type == REG_EXPAND_SZ || type == 7;  // 7: multi-string
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, wide ? "%s%02x,00" : "%s%02x", i == 0 ? "" : ",", bytes[i]);
    text += byte;
  }
  text += "\n";
}

std::vector<std::uint8_t> Dword(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// One value's type and bytes: mostly what the store writes (a DWORD, a column
// text, bytes of the field's size), sometimes anything.
void AppendValue(FuzzedDataProvider& in, std::string& text, const std::string& name) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return;  // missing
    case 1:
      AppendHexValue(text, name, REG_DWORD, Dword(in.ConsumeIntegralInRange<std::uint32_t>(0, 40)));
      return;
    case 2:
      AppendHexValue(text, name, REG_DWORD, Dword(in.ConsumeIntegral<std::uint32_t>()));
      return;
    case 3: {  // a column text, six characters a column
      char columns[64];
      std::snprintf(
          columns, sizeof columns, " %5d %5d %5d %5d", in.ConsumeIntegralInRange<int>(-300, 300),
          in.ConsumeIntegralInRange<int>(-5, 70000), in.ConsumeIntegralInRange<int>(-5, 70000),
          in.ConsumeIntegralInRange<int>(-5, 2000));
      std::vector<std::uint8_t> bytes(columns, columns + std::strlen(columns) + 1);
      bytes.resize(in.ConsumeIntegralInRange<std::size_t>(bytes.size(), 300), ' ');
      AppendHexValue(text, name, REG_SZ, bytes);
      return;
    }
    default: {
      const auto type = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 11)
                                         : static_cast<std::uint32_t>(REG_BINARY);
      const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 300);
      std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(length);
      AppendHexValue(text, name, type, bytes);
      return;
    }
  }
}

bool WriteHive(const std::string& text) {
  FILE* f = std::fopen(hive_temp_path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  return ok && std::rename(hive_temp_path.c_str(), hive_path.c_str()) == 0;
}

// Operations that use the stored settings, arguments from the input. Every
// pointer points at storage of the size the call may fill.
void Exercise(FuzzedDataProvider& in, DeviceHandle h) {
  alignas(8) static std::uint8_t scratch[64 * 1024];
  static std::array<std::uint16_t, 64> gains;
  static std::array<std::uint16_t, 64> channels;
  static std::array<std::uint16_t, 64> exp_channels;
  static std::array<float, 64> volts;
  float value = 0;
  std::uint16_t word = 0;
  const auto small = [&in](std::uint16_t high) {
    return in.ConsumeIntegralInRange<std::uint16_t>(0, high);
  };
  for (auto& g : gains) g = small(8);
  for (auto& c : channels) c = small(17);
  for (auto& e : exp_channels) e = small(300);

  for (int n = 0; n < 12 && in.remaining_bytes() > 0; ++n) {
    switch (in.ConsumeIntegralInRange<int>(0, 13)) {
      case 0:
        AIVoltageIn(h, small(17), small(8), 0, &value);
        break;
      case 1:
        AIVoltageInExp(h, small(17), small(8), in.ConsumeIntegral<std::uint16_t>(), &value);
        break;
      case 2:
        TCMuxRead(h, small(17), small(8), in.ConsumeIntegral<std::uint16_t>(), small(8), small(4),
                  &value);
        break;
      case 3:
        MAIVoltageInExp(h, small(64), channels.data(), gains.data(), exp_channels.data(),
                        volts.data());
        break;
      case 4:
        MAIVoltageIn(h, small(17), small(17), gains.data(), 0, volts.data());
        break;
      case 5:
        AOVoltageOut(h, small(2), in.ConsumeFloatingPoint<float>());
        break;
      case 6:
        AOCurrentOut(h, small(2), in.ConsumeFloatingPoint<float>());
        break;
      case 7:
        AOScale(h, small(2), in.ConsumeFloatingPoint<float>(), &word);
        break;
      case 8:
        DioGetConfig(h, channels.data(), small(64));
        break;
      case 9:
        qel::DioReadPort(h, small(7), &word);
        qel::DioWritePort(h, small(7), in.ConsumeIntegral<std::uint16_t>(),
                          in.ConsumeIntegral<std::uint16_t>());
        qel::DioReadBit(h, small(7), small(16), &word);
        break;
      case 10:
        DeviceGetFeatures(h, scratch, 0);
        break;
      case 11:
        AIGetConfig(h, scratch, 0);
        break;
      case 12: {
        std::uint32_t length = sizeof scratch;
        qel::DeviceGetProperty(h, in.ConsumeBool() ? 0x2000 : 0x2004, scratch, &length);
        break;
      }
      default:
        AIConfig(h, small(17), small(8));
        break;
    }
    environment->kernel.TakeRequests();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TRB_HIVE_FSYNC", "0", 0);
  static Environment instance;
  environment = &instance;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The fake device records every request: the record goes with each
  // operation and with the input (an input that keeps allocations looks like
  // a leak to the fuzzer, which then runs it again to check).
  struct DropRequests {
    ~DropRequests() { environment->kernel.TakeRequests(); }
  } drop_requests;
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000]\n";
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) {
    const std::uint32_t board = in.ConsumeIntegralInRange<int>(0, 9) < 9
                                    ? kBoardIds[in.ConsumeIntegralInRange<int>(0, 8)]
                                    : in.ConsumeIntegral<std::uint32_t>();
    AppendHexValue(text, "BoardID", REG_DWORD, Dword(board));
  } else {
    AppendValue(in, text, "BoardID");
  }
  for (const char* name : kValueNames) AppendValue(in, text, name);
  for (int i = 0; i < 16; ++i) AppendValue(in, text, "Daughter " + std::to_string(i));
  read_value = in.ConsumeIntegral<std::uint8_t>();
  if (!WriteHive(text)) std::abort();

  qel::CurrentDeviceNumber = 0;
  qel::DeviceSettings settings;
  if (qel::ReadDeviceSettings(&settings) != 0) return 0;

  DeviceHandle h = 0;
  if (DeviceOpen(0, &h) != 0) return 0;
  Exercise(in, h);
  DeviceClose(&h);
  if (qel::DeviceList != nullptr) {
    std::fprintf(stderr, "settings: a device stayed open after its last close\n");
    std::abort();
  }
  return 0;
}
