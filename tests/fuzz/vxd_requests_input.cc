// The 9x driver's requests as a Win32 client (or a broken one) sends them:
// request codes 0 to 13, input and output buffers of any size (or none, or the
// same buffer for both), records of any bytes. The 32-bit addresses inside
// them (the caller buffer of request 1, the destination of request 10) are
// either addresses of the client's mapped buffers, near their ends, or any
// value: an address the client never mapped must be refused. Event handles
// (request 5) are the client's ring-0 handles or any value. Between requests
// the card's registers are written and read and time moves on, so
// interrupts and DMA transfers land in whatever the requests set up.
//
// The machine: a TRB-623 at 0x300 (interrupt 5, DMA 3) and a TRB-640 at 0x320
// (interrupts 7 and 10); one machine serves every input, switched off and on
// again after each, so the driver is freshly loaded for every input. Host
// buffers are exactly the sizes the request claims, so a read or write past
// them is reported.

#include "vxd_requests_input.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/vmm/platform.h"
#include "platform/vmm/vwin32.h"
#include "sim/cards/analog_input_card.h"
#include "sim/cards/trb640.h"
#include "sim/kernel/simulated_system.h"
#include "sim/scenario/scenario.h"
#include "vxd/qeltrbs.h"

namespace trbfuzz {
namespace {

constexpr std::uint16_t kAnalogBase = 0x300;
constexpr std::uint16_t kDigitalBase = 0x320;
constexpr int kMaxOperations = 48;
constexpr std::uint32_t kLargestRecord = 72;  // a little more than the largest record (64)
// The client's buffers mapped into the linear space: one of 64 KiB (enough
// for the largest single-pass interrupt acquisition a test would run) and a
// small one, so a range can run off the end of a mapping.
constexpr std::size_t kLargeClientBuffer = std::size_t{64} * 1024;
constexpr std::size_t kSmallClientBuffer = 512;

sim::Scenario MachineScenario() {
  sim::Scenario scenario;
  scenario.AddCard(0, 177, kAnalogBase).Irq(5).Dma(3).PacerClockMHz(10);
  sim::CardSpec& dio = scenario.AddCard(1, 56, kDigitalBase).Irq(7);
  dio.jumpers.irq2 = 10;
  // Inputs C0 and C1 (ports 2 and 5) toggle bit 0 every millisecond: the
  // card's two input interrupts, once enabled.
  sim::DigitalPatternSpec toggling;
  toggling.changes = {{0.0005, 0x01}, {0.001, 0x00}};
  toggling.repeat_s = 0.001;
  dio.Digital(2, toggling).Digital(5, toggling);
  return scenario;
}

// The client's buffers start on a page, so that where the machine maps them
// does not depend on where the host's heap put them.
template <typename T>
struct PageAligned {
  using value_type = T;
  PageAligned() = default;
  // Converts implicitly, as an allocator rebound to another value type must.
  template <typename U>
  PageAligned(const PageAligned<U>&) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{4096}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{4096}); }
  bool operator==(const PageAligned&) const { return true; }
};
using ClientBuffer = std::vector<std::uint8_t, PageAligned<std::uint8_t>>;

// The buffers are allocated once (a fresh 64 KiB block for every input cost
// a tenth of the target's time in page faults) and cleared for each input,
// so no input sees what another left there. Each is a heap block of its
// exact size: a read or write past its end is still reported.
ClientBuffer& LargeClientBuffer() {
  static ClientBuffer buffer(kLargeClientBuffer);
  return buffer;
}
ClientBuffer& SmallClientBuffer() {
  static ClientBuffer buffer(kSmallClientBuffer);
  return buffer;
}

struct ClientSide {
  explicit ClientSide(vmm::Platform& platform) {
    std::memset(large.data(), 0, large.size());
    std::memset(small.data(), 0, small.size());
    for (int i = 0; i < 4; ++i) {
      events[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      ring0[i] = vmm::OpenVxDHandle(events[i]);
    }
    large_linear = platform.MapClientBuffer(large.data(), large.size());
    small_linear = platform.MapClientBuffer(small.data(), small.size());
  }
  ~ClientSide() {
    for (std::uint32_t r : ring0) vmm::_VWIN32_CloseVxDHandle(r);
    for (HANDLE h : events) CloseHandle(h);
  }

  // A linear address chosen by the input: in or just past a mapped buffer,
  // or any value at all.
  std::uint32_t Address(FuzzedDataProvider& in) const {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return large_linear + in.ConsumeIntegralInRange<std::uint32_t>(0, kLargeClientBuffer);
      case 1:
        return small_linear + in.ConsumeIntegralInRange<std::uint32_t>(0, kSmallClientBuffer);
      case 2:
        return large_linear;
      default:
        return in.ConsumeIntegral<std::uint32_t>();
    }
  }
  std::uint32_t EventHandle(FuzzedDataProvider& in) const {
    const int pick = in.ConsumeIntegralInRange<int>(0, 5);
    if (pick < 4) return ring0[pick];
    if (pick == 4) return 0;
    return in.ConsumeIntegral<std::uint32_t>();
  }

  std::array<HANDLE, 4> events{};
  std::array<std::uint32_t, 4> ring0{};
  ClientBuffer& large = LargeClientBuffer();
  ClientBuffer& small = SmallClientBuffer();
  std::uint32_t large_linear = 0;
  std::uint32_t small_linear = 0;
};

void PutU32(std::vector<std::uint8_t>& record, std::size_t offset, std::uint32_t value) {
  if (offset + 4 <= record.size()) std::memcpy(record.data() + offset, &value, 4);
}

// Slot numbers mostly 0 to 16 (16 is one past the last slot), sometimes any.
void ShapeSlot(FuzzedDataProvider& in, std::vector<std::uint8_t>& record) {
  if (in.ConsumeBool()) PutU32(record, 0, in.ConsumeIntegralInRange<std::uint32_t>(0, 16));
}

// What the client saw, for comparing runs of one input.
void Note(std::string* trace, const std::string& what) {
  if (trace != nullptr) *trace += what + "\n";
}
std::string Bytes(const void* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = static_cast<const std::uint8_t*>(data)[i];
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

void SendRequest(FuzzedDataProvider& in, const ClientSide& client, std::string* trace) {
  std::uint32_t code = in.ConsumeIntegralInRange<std::uint32_t>(0, 13);
  if (in.ConsumeProbability<float>() < 0.02f) code = in.ConsumeIntegral<std::uint32_t>();
  auto in_size = in.ConsumeIntegralInRange<std::uint32_t>(0, kLargestRecord);
  const auto out_size = in.ConsumeIntegralInRange<std::uint32_t>(0, kLargestRecord);
  const int layout =
      in.ConsumeIntegralInRange<int>(0, 4);  // 0 both, 1 no in, 2 no out, 3 none, 4 same
  std::vector<std::uint8_t> input = in.ConsumeBytes<std::uint8_t>(in_size);
  input.resize(in_size);
  ShapeSlot(in, input);
  switch (code) {
    case qeltrbs::kIntAcqStart:
      if (in.ConsumeBool()) {  // what a working client sends, the whole record
        input.resize(std::max<std::size_t>(input.size(), sizeof(qeltrbs::IntAcqStartRecord)));
        PutU32(input, 0, in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        PutU32(input, 4, in.ConsumeBool() ? 5 : in.ConsumeIntegralInRange<std::uint32_t>(0, 16));
        PutU32(input, 12, in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 512 : 1);
        PutU32(input, 16, in.ConsumeIntegralInRange<std::uint32_t>(0, 40000));
        PutU32(input, 20, kAnalogBase);
        PutU32(input, 24, in.ConsumeIntegralInRange<std::uint32_t>(0, 1));
        PutU32(input, 28, in.ConsumeIntegralInRange<std::uint32_t>(0, 1024));
        PutU32(input, 32, client.Address(in));
        PutU32(input, 48, 177);
        PutU32(input, 56, in.ConsumeIntegralInRange<std::uint32_t>(0, 1));
        if (input.size() >= 62) input[60] = in.ConsumeIntegralInRange<std::uint8_t>(0, 15);
      }
      break;
    case qeltrbs::kDmaAcqStart:
      if (in.ConsumeBool()) {
        input.resize(std::max<std::size_t>(input.size(), sizeof(qeltrbs::DmaAcqStartRecord)));
        PutU32(input, 0, in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        PutU32(input, 4, in.ConsumeBool() ? 5 : in.ConsumeIntegralInRange<std::uint32_t>(0, 16));
        if (input.size() >= 10) {
          input[8] = in.ConsumeBool() ? 3 : in.ConsumeIntegralInRange<std::uint8_t>(0, 8);
        }
        if (input.size() >= 10) input[9] = 0;
        PutU32(input, 12, in.ConsumeIntegralInRange<std::uint32_t>(0, 70000));
        PutU32(input, 16, kAnalogBase);
        PutU32(input, 24, in.ConsumeIntegralInRange<std::uint32_t>(0, 1024));
        PutU32(input, 44, 177);
        PutU32(input, 52, in.ConsumeIntegralInRange<std::uint32_t>(0, 1));
        if (input.size() >= 58) input[56] = in.ConsumeIntegralInRange<std::uint8_t>(0, 15);
      }
      break;
    case qeltrbs::kEventSetup:
      if (in.ConsumeBool()) PutU32(input, 4, in.ConsumeIntegralInRange<std::uint32_t>(0, 16));
      if (in.ConsumeBool()) PutU32(input, 12, in.ConsumeBool() ? 56 : 148);
      for (std::size_t offset = 16; offset < 32; offset += 4) {
        if (in.ConsumeBool()) PutU32(input, offset, client.EventHandle(in));
      }
      break;
    case qeltrbs::kDmaBufferAlloc:
      if (in.ConsumeBool()) PutU32(input, 0, in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
      if (in.ConsumeBool()) PutU32(input, 4, in.ConsumeIntegralInRange<std::uint32_t>(0, 140000));
      break;
    case qeltrbs::kDmaDataCopy:
      if (in.ConsumeBool()) PutU32(input, 0, in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
      if (in.ConsumeBool()) PutU32(input, 8, client.Address(in));
      if (in.ConsumeBool()) PutU32(input, 4, in.ConsumeIntegralInRange<std::uint32_t>(0, 131072));
      break;
    default:
      break;
  }

  in_size = static_cast<std::uint32_t>(input.size());
  std::vector<std::uint8_t> output(out_size, 0xA5);
  void* in_buffer = input.data();
  void* out_buffer = output.data();
  std::uint32_t out_length = out_size;
  if (layout == 1 || layout == 3) in_buffer = nullptr;
  if (layout == 2 || layout == 3) out_buffer = nullptr;
  if (layout == 4) {
    out_buffer = in_buffer;
    out_length = in_size;
  }
  // Empty vectors may give null or a dangling pointer: a zero size goes with null.
  if (in_size == 0 && layout != 4) in_buffer = nullptr;
  if (out_length == 0) out_buffer = nullptr;
  const auto result = qeltrbs::DeviceIoControl(code, in_buffer, in_size, out_buffer, out_length);
  if (trace != nullptr) {
    std::string out;
    if (out_buffer != nullptr) {
      // Ring-0 event handles (the client's, and those the driver opens) are
      // numbered by the process, not the machine: they all read as one.
      std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(out_buffer),
                                      static_cast<std::uint8_t*>(out_buffer) + out_length);
      for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + i, 4);
        if ((word & 0xFF00000Fu) == 0xC4000000u) {
          word = 0xC4000000u;
          std::memcpy(bytes.data() + i, &word, 4);
        }
      }
      out = Bytes(bytes.data(), bytes.size());
    }
    Note(trace, "request " + std::to_string(code) + ": " + std::to_string(result) + " " + out);
  }
}

// What a client's own code does around its requests: the TRB-623's pacer
// started and its interrupt (and DMA) enabled on level 5, or the TRB-640's
// input interrupts enabled. Random register writes almost never do this.
void ArmAnalogCard(FuzzedDataProvider& in, sim::SimulatedSystem& system) {
  sim::IoBus& bus = system.bus();
  const auto port = [](std::uint16_t offset) {
    return static_cast<std::uint16_t>(kAnalogBase + offset);
  };
  const std::uint16_t d1 = 10;  // 10 MHz / 10 = 1 MHz into counter 2
  const std::uint16_t d2 = in.ConsumeIntegralInRange<std::uint16_t>(2, 1000);
  bus.OutByte(port(sim::kAdPacerControlOffset), sim::kAdPacerHold);
  bus.OutByte(port(sim::kAdTimerOffset + 3), 0x74);  // counter 1, LSB then MSB, mode 2
  bus.OutByte(port(sim::kAdTimerOffset + 1), static_cast<std::uint8_t>(d1));
  bus.OutByte(port(sim::kAdTimerOffset + 1), static_cast<std::uint8_t>(d1 >> 8));
  bus.OutByte(port(sim::kAdTimerOffset + 3), 0xB4);  // counter 2, LSB then MSB, mode 2
  bus.OutByte(port(sim::kAdTimerOffset + 2), static_cast<std::uint8_t>(d2));
  bus.OutByte(port(sim::kAdTimerOffset + 2), static_cast<std::uint8_t>(d2 >> 8));
  bus.OutByte(port(sim::kAdMuxScanOffset),
              static_cast<std::uint8_t>(in.ConsumeIntegral<std::uint8_t>()));
  const std::uint8_t dma = in.ConsumeBool() ? sim::kAdControlDmaEnable : 0;
  bus.OutByte(
      port(sim::kAdControlOffset),
      static_cast<std::uint8_t>(sim::kAdControlIntEnable | (5 << sim::kAdControlLevelShift) | dma |
                                sim::kAdTriggerPacer));
  bus.OutByte(port(sim::kAdPacerControlOffset), 0);  // release the pacer
}

void ArmDigitalCard(FuzzedDataProvider& in, sim::SimulatedSystem& system) {
  const std::uint8_t control = sim::kTrb640BuffersEnabled |
                               (in.ConsumeBool() ? sim::kTrb640Pc00IntEnable : 0) |
                               (in.ConsumeBool() ? sim::kTrb640Pc10IntEnable : 0);
  system.bus().OutByte(kDigitalBase + sim::kTrb640ControlOffset, control);
}

void TouchCard(FuzzedDataProvider& in, sim::SimulatedSystem& system, bool write,
               std::string* trace) {
  const std::uint16_t base = in.ConsumeBool() ? kAnalogBase : kDigitalBase;
  const auto port = static_cast<std::uint16_t>(base + in.ConsumeIntegralInRange<int>(0, 15));
  if (write) {
    system.bus().OutByte(port, in.ConsumeIntegral<std::uint8_t>());
  } else {
    const std::uint8_t value = system.bus().InByte(port);
    Note(trace, "in " + std::to_string(port) + ": " + std::to_string(value));
  }
}

std::unique_ptr<sim::SimulatedSystem>& Machine() {
  static std::unique_ptr<sim::SimulatedSystem> machine;
  return machine;
}

}  // namespace

bool StartVxdRequestsMachine() {
  setenv("TRB_HIVE_FSYNC", "0", 0);
  auto created = sim::SimulatedSystem::Create(MachineScenario());
  if (!created.ok()) {
    std::fprintf(stderr, "machine: %s\n", created.error().ToString().c_str());
    return false;
  }
  Machine() = std::move(created.value());
  return true;
}

void StopVxdRequestsMachine() { Machine().reset(); }

void RunVxdRequestsInput(const std::uint8_t* data, std::size_t size, std::string* trace) {
  FuzzedDataProvider in(data, size);
  sim::SimulatedSystem& system = *Machine();
  // The client's buffers and events outlive the machine's use of them: it
  // may still hold their pages when the input ends.
  ClientSide client(system.vmm_platform());
  for (int n = 0; n < kMaxOperations && in.remaining_bytes() > 0; ++n) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1:
      case 2:
        SendRequest(in, client, trace);
        break;
      case 6:
        ArmAnalogCard(in, system);
        break;
      case 7:
        ArmDigitalCard(in, system);
        break;
      case 3:
        TouchCard(in, system, true, trace);
        break;
      case 4:
        TouchCard(in, system, false, trace);
        break;
      default:
        system.clock().AdvanceBy(in.ConsumeIntegralInRange<sim::Nanos>(0, 20 * sim::kMillisecond));
        break;
    }
  }
  // A client that goes away ends what it started, as its close would.
  for (std::uint32_t slot = 0; slot < 16; ++slot) {
    std::uint32_t number = slot;
    qeltrbs::DeviceIoControl(qeltrbs::kIntAcqTerminate, &number, sizeof number, nullptr, 0);
    qeltrbs::DeviceIoControl(qeltrbs::kDmaAcqTerminate, &number, sizeof number, nullptr, 0);
    qeltrbs::DeviceIoControl(qeltrbs::kEventRelease, &number, sizeof number, nullptr, 0);
    qeltrbs::DeviceIoControl(qeltrbs::kDmaBufferFree, &number, sizeof number, nullptr, 0);
  }
  // What the client's buffers received, and where the clock stands.
  if (trace != nullptr) {
    std::uint64_t hash = 1469598103934665603u;
    for (const ClientBuffer* buffer : {&client.large, &client.small}) {
      for (std::uint8_t b : *buffer) hash = (hash ^ b) * 1099511628211u;
    }
    Note(trace, "buffers " + std::to_string(hash) + " at " + std::to_string(system.clock().Now()));
  }
  if (!system.Reset().ok()) {
    std::fprintf(stderr, "vxd requests: the machine did not come up again\n");
    std::abort();
  }
}

}  // namespace trbfuzz
