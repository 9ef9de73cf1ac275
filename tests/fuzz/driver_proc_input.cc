// DriverProc as a host application (or a broken one) calls it: any message
// (function code in the low 16 bits), lParam1 a device handle the host holds
// (or 0, or a device number for code 0, or a handle pointer for code 1), and
// a parameter record of any bytes. The library must never crash, hang or
// leave a sanitizer report, whatever the order of the calls.
//
// What the harness keeps sound, since no library can check it: the handles
// passed are ones DeviceOpen gave and that are still open (or 0); every
// pointer in a record is null or points into storage of its own, large enough
// for any count the record's 16-bit fields can ask for (2 MiB); the buffer
// handle of an interrupt start is 0, a handle no block has, or a block of the
// record's count of samples; property lengths do not exceed their buffer;
// waits are cut to 100 ms of virtual time, and all the sleeps and waits of one
// input together to kTimeBudget (an acquisition runs in virtual time sample by
// sample, so a 49-day wait would only cost wall time: the target explores
// call sequences and their arguments; long acquisitions are the suite's).
//
// The machine: one card of each of the nine models, devices 0 to 8, stored in
// a private registry and built by the default scenario (signals, expansion
// boards and thermocouples on the analog cards, pulse trains and patterns on
// the digital ones). One machine serves every input: it is switched off and
// on again after each (the scenario is read from the registry once).

#include "driver_proc_input.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "core/settings_store.h"
#include "fuzz_folder.h"
#include "platform/registry_hive.h"
#include "qeltrbs.h"
#include "qeltrbs_records.h"
#include "sim/clock.h"
#include "sim/kernel/default_scenario.h"
#include "sim/kernel/simulated_system.h"

namespace trbfuzz {
namespace {

constexpr int kDevices = 9;
constexpr std::uint32_t kBoardIds[kDevices] = {55, 109, 110, 177, 147, 148, 56, 127, 90};
constexpr int kMaxCalls = 24;
constexpr std::uint32_t kLongestWaitMs = 100;
// Virtual time one input's sleeps and waits may ask for in all. A sleep or
// wait gets what is left of it (none, once it is spent); time the calls take
// of their own (port accesses, conversions) is not cut.
constexpr sim::Nanos kTimeBudget = 100 * sim::kMillisecond;
constexpr std::uint32_t kLargestIntBufferSamples = 1u << 16;

// Storage the records' pointers point into: one region per pointer field,
// back to back in one anonymous mapping. A call clears the start of a region
// it uses (what its record's bytes go into); when the input ends, every page
// of a region it used is zero again, however far the library wrote (clearing
// all 12 MiB per input would cost more than the input).
constexpr std::size_t kRegions = 6;
constexpr std::size_t kRegionBytes = 2u << 20;
constexpr std::size_t kRegionClearBytes = 4096;
constexpr std::size_t kStoreBytes = kRegions * kRegionBytes;

std::size_t PageSize() {
  static const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return kPage;
}

std::uint8_t* MapRegions(std::uint8_t* at, std::size_t bytes) {
  const int fixed = at != nullptr ? MAP_FIXED : 0;
  void* mapped =
      mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | fixed, -1, 0);
  if (mapped == MAP_FAILED) {
    std::perror("driver proc: mapping the record regions");
    std::abort();
  }
  // A huge page would be cleared whole at the first touch of any byte.
  madvise(mapped, bytes, MADV_NOHUGEPAGE);
  return static_cast<std::uint8_t*>(mapped);
}

// Whether madvise(MADV_DONTNEED) empties a private anonymous page here (the
// next touch reads zeros): some user-mode emulators accept the call and keep
// the bytes.
bool DontNeedClears() {
  void* mapped =
      mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* byte = static_cast<volatile std::uint8_t*>(mapped);
  *byte = 1;
  const bool cleared = madvise(mapped, PageSize(), MADV_DONTNEED) == 0 && *byte == 0;
  munmap(mapped, PageSize());
  return cleared;
}

// How the pages an input used are made zero, cheapest first. Locked as they
// are touched, the pages present are exactly the ones an input may have
// written (none can be swapped out), and clearing those stays in this
// process; giving pages back to the kernel costs a TLB flush each time, and
// a fresh mapping the page tables too.
enum class Clearing { kPresentPages, kDontNeed, kRemap };

struct Store {
  std::uint8_t* base;
  Clearing clearing;
};

const Store& Regions() {
  static const Store kStore = [] {
    Store s{MapRegions(nullptr, kStoreBytes), Clearing::kRemap};
    if (mlock2(s.base, kStoreBytes, MLOCK_ONFAULT) == 0) {
      s.clearing = Clearing::kPresentPages;
    } else if (DontNeedClears()) {
      s.clearing = Clearing::kDontNeed;
    }
    return s;
  }();
  return kStore;
}
std::uint8_t* RegionAt(std::size_t index) { return Regions().base + index * kRegionBytes; }

void ClearPresentPages(std::uint8_t* at, std::size_t bytes) {
  static std::vector<unsigned char> present(kStoreBytes / PageSize());
  if (mincore(at, bytes, present.data()) != 0) {
    std::memset(at, 0, bytes);
    return;
  }
  for (std::size_t page = 0; page < bytes / PageSize(); ++page) {
    if ((present[page] & 1) != 0) std::memset(at + page * PageSize(), 0, PageSize());
  }
}

// Zeroes the regions in `used` (bit r: region r), runs of neighbours at once.
void ClearRegions(unsigned used) {
  for (std::size_t r = 0; r < kRegions;) {
    if ((used & (1u << r)) == 0) {
      ++r;
      continue;
    }
    std::size_t end = r + 1;
    while (end < kRegions && (used & (1u << end)) != 0) ++end;
    std::uint8_t* at = RegionAt(r);
    const std::size_t bytes = (end - r) * kRegionBytes;
    switch (Regions().clearing) {
      case Clearing::kPresentPages:
        ClearPresentPages(at, bytes);
        break;
      case Clearing::kDontNeed:
        if (madvise(at, bytes, MADV_DONTNEED) != 0) MapRegions(at, bytes);
        break;
      case Clearing::kRemap:
        MapRegions(at, bytes);
        break;
    }
    r = end;
  }
}

// The fields of a record that need the harness's care.
enum class Special {
  kNone,
  kIntStartBuffer,      // uint32 buffer handle + uint32 count (codes 57, 58)
  kWaitTimeout,         // uint32 timeout_ms (78)
  kPropertyLength,      // uint32 length of the buffer (108)
  kPropertyLengthSlot,  // uint32* length, in and out (109)
};

struct Shape {
  std::uint16_t code;
  std::size_t size;
  std::vector<std::size_t> pointers;  // offsets of pointer fields
  Special special = Special::kNone;
  std::size_t field_a = 0;  // buffer / timeout / length offset
  std::size_t field_b = 0;  // count offset
};

#define P(Record, field) offsetof(Record, field)
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> kShapes = {
      {2, sizeof(DeviceGetFeaturesRecord), {P(DeviceGetFeaturesRecord, features)}},
      {3, sizeof(AIConfigRecord), {}},
      {4, sizeof(AIGetConfigRecord), {P(AIGetConfigRecord, buffer)}},
      {5, sizeof(AIBinaryInRecord), {P(AIBinaryInRecord, reading)}},
      {6, sizeof(AIScaleRecord), {P(AIScaleRecord, result)}},
      {7, sizeof(AIVoltageInRecord), {P(AIVoltageInRecord, voltage)}},
      {8, sizeof(AIVoltageInExpRecord), {P(AIVoltageInExpRecord, voltage)}},
      {9, sizeof(MAIConfigRecord), {P(MAIConfigRecord, gains)}},
      {10, sizeof(MAIBinaryInRecord), {P(MAIBinaryInRecord, readings)}},
      {11,
       sizeof(MAIVoltageInRecord),
       {P(MAIVoltageInRecord, gains), P(MAIVoltageInRecord, voltages)}},
      {12,
       sizeof(MAIVoltageInExpRecord),
       {P(MAIVoltageInExpRecord, channels), P(MAIVoltageInExpRecord, gains),
        P(MAIVoltageInExpRecord, exp_channels), P(MAIVoltageInExpRecord, voltages)}},
      {13, sizeof(TCMuxReadRecord), {P(TCMuxReadRecord, temperature)}},
      {14, sizeof(AOConfigRecord), {}},
      {15, sizeof(AOBinaryOutRecord), {}},
      {16, sizeof(AOVoltageOutRecord), {}},
      {17, sizeof(AOScaleRecord), {P(AOScaleRecord, value)}},
      {18, sizeof(DioSetPortModeRecord), {}},
      {19, sizeof(DioGetConfigRecord), {P(DioGetConfigRecord, directions)}},
      {20, sizeof(DioReadPortRecord), {P(DioReadPortRecord, result)}},
      {21, sizeof(DioWritePortRecord), {}},
      {22, sizeof(DioReadBitRecord), {P(DioReadBitRecord, result)}},
      {23, sizeof(DioWriteBitRecord), {}},
      {24, sizeof(DioReadPortRecord), {P(DioReadPortRecord, result)}},
      {25, sizeof(DioReadBitRecord), {P(DioReadBitRecord, result)}},
      {26, sizeof(WritePortRecord), {}},
      {27, sizeof(WritePortRecord), {}},
      {28, sizeof(ReadPortRecord), {P(ReadPortRecord, value)}},
      {29, sizeof(ReadPortRecord), {P(ReadPortRecord, value)}},
      {30, sizeof(CounterEventStartRecord), {}},
      {31,
       sizeof(CounterEventReadRecord),
       {P(CounterEventReadRecord, overflow), P(CounterEventReadRecord, count)}},
      {32, sizeof(CounterFreqStartRecord), {}},
      {33, sizeof(CounterFreqReadRecord), {P(CounterFreqReadRecord, frequency)}},
      {34, sizeof(CounterPulseStartRecord), {}},
      {57,
       sizeof(FAIIntStartRecord),
       {},
       Special::kIntStartBuffer,
       P(FAIIntStartRecord, buffer),
       P(FAIIntStartRecord, count)},
      {58,
       sizeof(FAIIntScanStartRecord),
       {P(FAIIntScanStartRecord, gains)},
       Special::kIntStartBuffer,
       P(FAIIntScanStartRecord, buffer),
       P(FAIIntScanStartRecord, count)},
      {59, sizeof(FAIDmaStartRecord), {}},
      {60, sizeof(FAIDmaScanStartRecord), {P(FAIDmaScanStartRecord, gains)}},
      {63,
       sizeof(FAICheckRecord),
       {P(FAICheckRecord, first), P(FAICheckRecord, s1), P(FAICheckRecord, s2),
        P(FAICheckRecord, s3), P(FAICheckRecord, s4)}},
      {64, sizeof(FAITransferRecord), {P(FAITransferRecord, destination)}},
      {77, sizeof(EnableEventRecord), {}},
      {78,
       sizeof(CheckEventRecord),
       {P(CheckEventRecord, event_type)},
       Special::kWaitTimeout,
       P(CheckEventRecord, timeout_ms)},
      {79,
       sizeof(AllocateDMABufferRecord),
       {P(AllocateDMABufferRecord, result1), P(AllocateDMABufferRecord, result2)}},
      {92, sizeof(AOCurrentOutRecord), {}},
      {108,
       sizeof(DeviceSetPropertyRecord),
       {P(DeviceSetPropertyRecord, buffer)},
       Special::kPropertyLength,
       P(DeviceSetPropertyRecord, length)},
      {109,
       sizeof(DeviceGetPropertyRecord),
       {P(DeviceGetPropertyRecord, buffer)},
       Special::kPropertyLengthSlot,
       P(DeviceGetPropertyRecord, length)},
  };
  return kShapes;
}
#undef P

// Codes whose lParam2 is a value, and codes that use only the handle.
constexpr std::uint16_t kRawCodes[] = {0, 35, 80, 90, 99};
constexpr std::uint16_t kHandleOnlyCodes[] = {1, 65, 76, 91, 129};

void PutU32(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record + offset, &value, sizeof value);
}
std::uint32_t GetU32(const std::uint8_t* record, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
void PutPointer(std::uint8_t* record, std::size_t offset, const void* pointer) {
  std::memcpy(record + offset, &pointer, sizeof pointer);
}

// What the host saw, for comparing runs of one input: each call's code and
// result and what the calls wrote where their records pointed.
void Note(std::string* trace, std::uint32_t code, std::uint32_t result, unsigned regions_used) {
  if (trace == nullptr) return;
  *trace += std::to_string(code) + ":" + std::to_string(result);
  for (std::size_t r = 0; r < kRegions; ++r) {
    if ((regions_used & (1u << r)) == 0) continue;
    std::uint64_t hash = 1469598103934665603u;  // FNV-1a over the cleared part
    for (std::size_t i = 0; i < kRegionClearBytes; ++i) {
      hash = (hash ^ RegionAt(r)[i]) * 1099511628211u;
    }
    *trace += " " + std::to_string(hash);
  }
  *trace += "\n";
}

class Session {
 public:
  Session(FuzzedDataProvider& in, sim::SimulatedSystem& system, std::string* trace)
      : in_(in), system_(system), trace_(trace), started_(system.clock().Now()) {}
  ~Session() {
    // Whatever the input left open is closed, as a host's exit would; the
    // records are process-wide, so the next input starts without any.
    for (int d = 0; d < kDevices; ++d) {
      while (opens_[d] > 0) {
        DeviceHandle h = handles_[d];
        DeviceClose(&h);
        --opens_[d];
      }
    }
    if (qel::DeviceList != nullptr) {
      std::fprintf(stderr,
                   "driver proc: a record stayed in the device list after its last close\n");
      std::abort();
    }
    // The blocks and regions outlive the machine's use of their pages.
    if (!system_.Reset().ok()) {
      std::fprintf(stderr, "driver proc: the machine did not come up again\n");
      std::abort();
    }
    ClearRegions(dirty_regions_);
    for (HGLOBAL block : blocks_) {
      while (GlobalUnlock(block)) {
      }
      GlobalFree(block);
    }
  }

  void Start() {
    // Most inputs work on one device: open it first.
    const int d = in_.ConsumeIntegralInRange<int>(0, kDevices - 1);
    DeviceHandle h = 0;
    const std::uint32_t result = DeviceOpen(static_cast<std::uint32_t>(d), &h);
    if (result == 0) Opened(d, h);
    Note(trace_, 0, result, 0);
  }

  void Run() {
    for (int n = 0; n < kMaxCalls && in_.remaining_bytes() > 0; ++n) {
      if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) {
        Sleep(std::min(in_.ConsumeIntegralInRange<DWORD>(0, 50), TimeLeftMs()));
        if (trace_ != nullptr) *trace_ += "sleep " + std::to_string(GetTickCount()) + "\n";
        continue;
      }
      Call();
    }
  }

 private:
  // What is left of the input's time budget, in whole milliseconds.
  std::uint32_t TimeLeftMs() {
    const sim::Nanos spent = system_.clock().Now() - started_;
    return spent >= kTimeBudget
               ? 0
               : static_cast<std::uint32_t>((kTimeBudget - spent) / sim::kMillisecond);
  }

  void Opened(int d, DeviceHandle h) {
    handles_[d] = h;
    ++opens_[d];
  }

  // A handle the host holds: one of the open devices, or 0.
  DeviceHandle Handle() {
    const int pick = in_.ConsumeIntegralInRange<int>(0, 7);
    if (pick == 0) return 0;
    if (pick == 1) {
      const int d = in_.ConsumeIntegralInRange<int>(0, kDevices - 1);
      return opens_[d] > 0 ? handles_[d] : 0;
    }
    for (int d = 0; d < kDevices; ++d) {
      if (opens_[d] > 0) return handles_[d];
    }
    return 0;
  }

  void* Region(std::size_t index) {
    regions_used_ |= 1u << (index % kRegions);
    dirty_regions_ |= 1u << (index % kRegions);
    std::uint8_t* region = RegionAt(index % kRegions);
    std::memset(region, 0, kRegionClearBytes);
    const std::vector<std::uint8_t> bytes =
        in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 64));
    if (!bytes.empty()) std::memcpy(region, bytes.data(), bytes.size());
    return region;
  }

  // A block of exactly `samples` samples: a write past its end is reported.
  std::uint32_t NewBuffer(std::uint32_t samples) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(samples) * 2);
    if (block == nullptr) return 0;
    blocks_.push_back(block);
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  }

  void Call() {
    std::uint32_t message;
    const int family = in_.ConsumeIntegralInRange<int>(0, 19);
    const Shape* shape = nullptr;
    if (family == 0) {
      message = in_.ConsumeIntegral<std::uint32_t>();  // any code, any high half
    } else if (family == 1) {
      message = kRawCodes[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kRawCodes) - 1)];
    } else if (family == 2) {
      message = kHandleOnlyCodes[in_.ConsumeIntegralInRange<std::size_t>(
          0, std::size(kHandleOnlyCodes) - 1)];
    } else {
      shape = &Shapes()[in_.ConsumeIntegralInRange<std::size_t>(0, Shapes().size() - 1)];
      message = shape->code;
    }
    if (in_.ConsumeProbability<float>() < 0.05f) {
      message |= in_.ConsumeIntegral<std::uint32_t>() << 16;
    }
    const std::uint16_t code = static_cast<std::uint16_t>(message);
    if (shape == nullptr) {
      for (const Shape& s : Shapes()) {
        if (s.code == code) shape = &s;
      }
    }

    std::uintptr_t lparam1 = Handle();
    std::uintptr_t lparam2 = in_.ConsumeIntegral<std::uint16_t>();
    DeviceHandle close_slot = 0;
    DeviceHandle open_slot = 0;
    std::uint32_t open_device = 0;
    alignas(8) std::uint8_t record[128] = {};
    regions_used_ = 0;

    if (code == 0) {  // DeviceOpen(lParam1 = device number, lParam2 = where the handle goes)
      open_device = in_.ConsumeIntegralInRange<int>(0, 7) < 7
                        ? in_.ConsumeIntegralInRange<std::uint32_t>(0, kDevices)
                        : in_.ConsumeIntegral<std::uint32_t>();
      lparam1 = open_device;
      lparam2 = in_.ConsumeIntegralInRange<int>(0, 15) == 0
                    ? 0
                    : reinterpret_cast<std::uintptr_t>(&open_slot);
    } else if (code == 1) {  // DeviceClose(lParam1 = address of the handle)
      close_slot = Handle();
      lparam1 = in_.ConsumeIntegralInRange<int>(0, 15) == 0
                    ? 0
                    : reinterpret_cast<std::uintptr_t>(&close_slot);
    } else if (code == 99) {  // GetFIFOSize(lParam2 = address of the size)
      lparam2 = in_.ConsumeBool() ? 0 : reinterpret_cast<std::uintptr_t>(Region(0));
    } else if (shape != nullptr) {
      const std::vector<std::uint8_t> bytes = in_.ConsumeBytes<std::uint8_t>(shape->size);
      if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size());
      std::size_t region = 0;
      for (std::size_t offset : shape->pointers) {
        PutPointer(record, offset,
                   in_.ConsumeIntegralInRange<int>(0, 11) == 0 ? nullptr : Region(region));
        ++region;
      }
      if (in_.ConsumeBool()) Plausible(code, record);
      ShapeSpecial(*shape, record, region);
      lparam2 = in_.ConsumeIntegralInRange<int>(0, 31) == 0
                    ? 0
                    : reinterpret_cast<std::uintptr_t>(record);
    }

    // The handle of the device being closed, before the call clears it.
    const DeviceHandle closing = close_slot;
    const std::uint32_t result =
        DriverProc(in_.ConsumeIntegral<std::uint32_t>(), in_.ConsumeIntegral<std::uint32_t>(),
                   message, lparam1, lparam2);
    Note(trace_, message, result, regions_used_);

    if (code == 0 && result == 0 && lparam2 != 0) {
      if (open_device >= kDevices || open_slot == 0) {
        std::fprintf(stderr, "driver proc: device %u opened, handle %#lx\n", open_device,
                     static_cast<unsigned long>(open_slot));
        std::abort();
      }
      Opened(static_cast<int>(open_device), open_slot);
    }
    if (code == 1 && result == 0 && closing != 0) {
      for (int d = 0; d < kDevices; ++d) {
        if (opens_[d] > 0 && handles_[d] == closing) --opens_[d];
      }
    }
  }

  // Values a working host would pass for the acquisition calls, so that the
  // inputs get past the argument checks into running acquisitions (random
  // rates, counts and trigger counts almost never do).
  template <typename Record>
  Record& As(std::uint8_t* record) {
    return *reinterpret_cast<Record*>(record);
  }
  std::uint16_t Small(std::uint16_t high) {
    return in_.ConsumeIntegralInRange<std::uint16_t>(0, high);
  }
  std::uint32_t Rate() {
    static constexpr std::uint32_t kRates[] = {1, 100, 1000, 10000, 20000, 50000, 100000, 100001};
    return in_.ConsumeBool()
               ? kRates[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)]
               : in_.ConsumeIntegralInRange<std::uint32_t>(1, 200000);
  }
  std::uint32_t Count() {
    static constexpr std::uint32_t kCounts[] = {1, 2, 512, 1024, 2048, 4096, 8192, 32768, 65536};
    return in_.ConsumeBool()
               ? kCounts[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kCounts) - 1)]
               : in_.ConsumeIntegralInRange<std::uint32_t>(0, 70000);
  }
  std::uint16_t Trigger() { return in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? 512 : 1; }
  void PlausibleGains(std::uint16_t* gains) {
    if (gains == nullptr) return;
    for (int i = 0; i < 17; ++i) gains[i] = Small(7);
  }
  void Plausible(std::uint16_t code, std::uint8_t* record) {
    switch (code) {
      case 57: {
        auto& r = As<FAIIntStartRecord>(record);
        r = {Small(2), Rate(), Small(16), Small(8), r.buffer, Count(), Small(1), Trigger()};
        break;
      }
      case 58: {
        auto& r = As<FAIIntScanStartRecord>(record);
        r = {Small(2), Rate(),  Small(17), Small(16), r.gains,
             r.buffer, Count(), Small(1),  Trigger()};
        break;
      }
      case 59: {
        auto& r = As<FAIDmaStartRecord>(record);
        r = {Small(2), Rate(), Small(16), Small(8), Small(1), Count()};
        break;
      }
      case 60: {
        auto& r = As<FAIDmaScanStartRecord>(record);
        r = {Small(2), Rate(), Small(17), Small(16), r.gains, Small(1), Count()};
        PlausibleGains(r.gains);
        break;
      }
      case 64: {
        auto& r = As<FAITransferRecord>(record);
        r = {0,        r.destination,
             Small(1), in_.ConsumeIntegralInRange<std::uint32_t>(0, 70000),
             Count(),  0};
        break;
      }
      case 77: {
        auto& r = As<EnableEventRecord>(record);
        r = {Small(15), Small(1),
             static_cast<std::uint16_t>(in_.ConsumeBool() ? 512 : Small(2048))};
        break;
      }
      case 79: {
        auto& r = As<AllocateDMABufferRecord>(record);
        r = {Small(2), Count(), r.result1, r.result2};
        break;
      }
      default:
        break;
    }
  }

  void ShapeSpecial(const Shape& shape, std::uint8_t* record, std::size_t region) {
    switch (shape.special) {
      case Special::kIntStartBuffer: {
        const int pick = in_.ConsumeIntegralInRange<int>(0, 9);
        if (pick == 0) {
          PutU32(record, shape.field_a, 0);
        } else if (pick == 1) {  // a value no block has: handles are multiples of 4 below 2^31
          PutU32(record, shape.field_a, GetU32(record, shape.field_a) | 0x80000001u);
        } else {  // a block of the samples the record asks for
          const std::uint32_t count =
              GetU32(record, shape.field_b) % (kLargestIntBufferSamples + 1);
          PutU32(record, shape.field_b, count);
          PutU32(record, shape.field_a, NewBuffer(count == 0 ? 1 : count));
        }
        break;
      }
      case Special::kWaitTimeout:
        PutU32(record, shape.field_a,
               std::min(GetU32(record, shape.field_a) % (kLongestWaitMs + 1), TimeLeftMs()));
        break;
      case Special::kPropertyLength:
        PutU32(record, shape.field_a, GetU32(record, shape.field_a) % (kRegionBytes + 1));
        break;
      case Special::kPropertyLengthSlot: {
        if (in_.ConsumeIntegralInRange<int>(0, 11) == 0) {
          PutPointer(record, shape.field_a, nullptr);
        } else {
          auto* slot = static_cast<std::uint32_t*>(Region(region));
          *slot = in_.ConsumeIntegralInRange<std::uint32_t>(0, kRegionBytes);
          PutPointer(record, shape.field_a, slot);
        }
        break;
      }
      case Special::kNone:
        break;
    }
  }

  FuzzedDataProvider& in_;
  sim::SimulatedSystem& system_;
  std::string* trace_;
  sim::Nanos started_;
  unsigned regions_used_ = 0;   // by the call being made
  unsigned dirty_regions_ = 0;  // by any call of this input
  std::array<DeviceHandle, kDevices> handles_{};
  std::array<int, kDevices> opens_{};
  std::vector<HGLOBAL> blocks_;
};

// Devices 0 to 8 in a private registry: the nine models at 0x200, 0x220, ...
// Analog cards have an expansion board on channel 2 (a two-board KSB-540
// cascade) and the cold-junction sensor on channel 1.
void ConfigureDevices() {
  platform::SetRegistryHivePath(PrivateFolder("driver-proc") + "/HKLM.reg");
  constexpr std::uint32_t kIrqs[kDevices] = {3, 5, 7, 10, 11, 12, 15, 4, 9};
  for (int d = 0; d < kDevices; ++d) {
    qel::DeviceSettings s{};
    s.board_id = kBoardIds[d];
    s.base_address = 0x200 + 0x20 * static_cast<std::uint32_t>(d);
    s.interrupt = kIrqs[d];
    s.interrupt1 = 14;
    s.dma = d % 2 == 0 ? 1 : 3;
    s.io_port_count = 16;
    s.TimerClock = 10;
    s.CJCChannel = 1;
    s.daughters[2] = qel::DaughterEntry{qel::kKsb540, 16, 0, 1.0f, 2, 0};
    s.ao[0] = qel::AoChannelSettings{0, 0, 10.0f, -10.0f, 20.0f, 4.0f};
    s.ao[1] = qel::AoChannelSettings{0, 0, 5.0f, 0.0f, 20.0f, 4.0f};
    qel::CurrentDeviceNumber = static_cast<std::uint32_t>(d);
    if (qel::WriteDeviceSettings(&s) != 0) {
      std::fprintf(stderr, "driver proc: device %d could not be configured\n", d);
      std::abort();
    }
  }
}

std::unique_ptr<sim::SimulatedSystem>& Machine() {
  static std::unique_ptr<sim::SimulatedSystem> machine;
  return machine;
}

}  // namespace

bool StartDriverProcMachine() {
  setenv("TRB_HIVE_FSYNC", "0", 0);
  ConfigureDevices();
  auto created = sim::SimulatedSystem::Create(sim::DefaultScenario());
  if (!created.ok()) {
    std::fprintf(stderr, "machine: %s\n", created.error().ToString().c_str());
    return false;
  }
  Machine() = std::move(created.value());
  return true;
}

void StopDriverProcMachine() { Machine().reset(); }

bool DriverProcRegionsClear() {
  static const std::array<std::uint8_t, 65536> kZeros{};
  for (std::size_t at = 0; at < kStoreBytes; at += kZeros.size()) {
    if (std::memcmp(Regions().base + at, kZeros.data(), kZeros.size()) != 0) return false;
  }
  return true;
}

void RunDriverProcInput(const std::uint8_t* data, std::size_t size, std::string* trace) {
  FuzzedDataProvider in(data, size);
  Session session(in, *Machine(), trace);
  session.Start();
  session.Run();
}

}  // namespace trbfuzz
