// What the registry costs the calls that use it, side by side:
//   - an acquisition start reads its device's settings (interrupt level, DMA
//     channel, expansion entries: about thirty registry calls) from a hive
//     nobody changed: each call only checks that the file is the one it holds
//     (against the 50 us a whole start may take);
//   - the same read when the hive is read and parsed again, as every call did
//     before the registry kept what it read (and as it still does after
//     another writer's commit), for comparison;
//   - storing one device's settings (checks, service entry, and the settings
//     as one transaction: one hive rewrite);
//   - loading a hive of 100,000 keys, against one second.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_hive.h"
#include "qeltrbs.h"
#include "qeltrbs_settings.h"
#include "scratch_folder.h"
#include "table.h"

namespace {

class Hive {
 public:
  Hive() {
    dir_ = trbbench::ScratchFolder("registry");
    setenv("TRB_HIVE_FSYNC", "0", 1);
    platform::SetRegistryHivePath(dir_ + "/HKLM.reg");
  }
  ~Hive() {
    platform::SetRegistryHivePath("");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A TRB-621 with a two-board KSB-540 cascade on four channels, as device `n`.
void StoreDevice(std::uint32_t n) {
  QelDeviceSettings s{};
  std::uint32_t r = QelDefaultSettings(109, &s);
  s.base_address = 0x300 + 0x20 * n;
  for (int ch : {2, 4, 6, 8}) {
    s.expansion[ch].board_type = 261;
    s.expansion[ch].gain = 1.0f;
    s.expansion[ch].board_count = 2;
  }
  if (r == 0) r = QelWriteSettings(n, &s);
  if (r != 0) {
    char text[256] = "";
    QelResultText(r, text, sizeof text);
    std::fprintf(stderr, "device %u not stored: %u %s\n", n, r, text);
    std::abort();
  }
}

void ReadDevice(std::uint32_t n) {
  QelDeviceSettings s{};
  if (QelReadSettings(n, &s) != 0) std::abort();
  benchmark::DoNotOptimize(s);
}

void BM_StartReadsUnchangedHive(benchmark::State& state) {
  Hive hive;
  for (std::uint32_t n = 0; n < 4; ++n) StoreDevice(n);  // a hive of a few devices
  for (auto _ : state) ReadDevice(0);
}
BENCHMARK(BM_StartReadsUnchangedHive)->Unit(benchmark::kMicrosecond);

// Two copies of the hive, named in turn: naming another file drops what
// the process holds, so each read reads and parses the file. (Naming the
// same file again keeps it.)
void BM_StartReadsHiveAgain(benchmark::State& state) {
  Hive hive;
  for (std::uint32_t n = 0; n < 4; ++n) StoreDevice(n);
  const std::string copies[2] = {hive.dir() + "/HKLM.reg", hive.dir() + "/copy.reg"};
  std::filesystem::copy_file(copies[0], copies[1]);
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::SetRegistryHivePath(copies[next]);
    next ^= 1;
    state.ResumeTiming();
    ReadDevice(0);
  }
}
BENCHMARK(BM_StartReadsHiveAgain)->Unit(benchmark::kMicrosecond);

void BM_StoreDeviceSettings(benchmark::State& state) {
  Hive hive;
  for (auto _ : state) StoreDevice(0);
}
BENCHMARK(BM_StoreDeviceSettings)->Unit(benchmark::kMicrosecond);

// Two copies of one hive of 100,000 keys (1,000 folders of 100, each with a
// value); switching between them makes each iteration load one afresh.
void BM_LoadHundredThousandKeys(benchmark::State& state) {
  Hive hive;
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int folder = 0; folder < 1000; ++folder) {
    for (int key = 0; key < 100; ++key) {
      text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Folder" + std::to_string(folder) + "\\Key" +
              std::to_string(key) + "]\n\"Value\"=dword:" + std::to_string(key) + "\n";
    }
  }
  const std::string copies[2] = {hive.dir() + "/a.reg", hive.dir() + "/b.reg"};
  for (const std::string& copy : copies) std::ofstream(copy) << text;
  int next = 0;
  for (auto _ : state) {
    platform::SetRegistryHivePath(copies[next]);
    next ^= 1;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Folder999\\Key99", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      std::abort();
    }
    RegCloseKey(key);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadHundredThousandKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

TRB_BENCH_ROW({.measure = "acquisition start's settings read, hive unchanged",
               .value = trbbench::Figure("BM_StartReadsUnchangedHive", "seconds"),
               .peer = trbbench::Limit(50e-6, "50 us (a whole start)"),
               .goal = trbbench::Percent(trbbench::AtMost(0.5))});
TRB_BENCH_ROW({.measure = "settings read, hive unchanged vs read and parsed again",
               .value = trbbench::Figure("BM_StartReadsUnchangedHive", "seconds"),
               .peer = trbbench::Figure("BM_StartReadsHiveAgain", "seconds"),
               .goal = trbbench::AtMost(0.5)});
TRB_BENCH_ROW({.measure = "store one device's settings (one hive rewrite)",
               .value = trbbench::Figure("BM_StoreDeviceSettings", "seconds"),
               .peer = trbbench::Limit(0.01, "10 ms"),
               .goal = trbbench::AtMost(1.0)});
TRB_BENCH_ROW({.measure = "load a hive of 100,000 keys",
               .value = trbbench::Figure("BM_LoadHundredThousandKeys", "seconds"),
               .peer = trbbench::Limit(1.0, "1 s"),
               .goal = trbbench::AtMost(0.5)});

}  // namespace
