// A second program for the service tests: a client of the machine service
// in a process of its own, driven by its arguments.
//
//   service_client_helper acquire DEVICE   starts a cyclic interrupt
//                                          acquisition, says "started", waits
//   service_client_helper hold DEVICE      opens the device, says "open", waits
//   service_client_helper start DEVICE     starts an acquisition, prints its
//                                          result and exits
//   service_client_helper ao DEVICE VOLTS  sets output 0 and exits
//
// "Waits" means until killed (or standard input closes).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qeltrbs.h"

namespace {

void WaitForever() {
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
}

std::uint32_t StartCyclic(DeviceHandle handle, HGLOBAL* buffer) {
  const std::uint32_t count = 4096;
  *buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(count) * 2);
  return FAIIntStart(handle, 0, 1000, 0, 0,
                     static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(*buffer)), count,
                     1, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const auto device = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
  DeviceHandle handle = 0;
  const std::uint32_t opened = DeviceOpen(device, &handle);
  if (opened != 0) {
    std::printf("open failed %u\n", opened);
    return 1;
  }
  HGLOBAL buffer = nullptr;
  if (mode == "hold") {
    std::printf("open\n");
    std::fflush(stdout);
    WaitForever();
  } else if (mode == "acquire") {
    const std::uint32_t started = StartCyclic(handle, &buffer);
    std::printf(started == 0 ? "started\n" : "start failed %u\n", started);
    std::fflush(stdout);
    if (started != 0) return 1;
    WaitForever();
  } else if (mode == "ao" && argc == 4) {
    const std::uint32_t written =
        AOVoltageOut(handle, 0, static_cast<float>(std::strtod(argv[3], nullptr)));
    std::printf("%u\n", written);
  } else if (mode == "start") {
    const std::uint32_t started = StartCyclic(handle, &buffer);
    std::printf("%u\n", started);
    if (started == 0) FAITerminate(handle);
  } else {
    return 2;
  }
  DeviceClose(&handle);
  return 0;
}
