/*
 * Keeps the installed platform's list of loaded drivers and carries system messages and I/O
 * requests to their control procedures. Each entry point finds the current platform, takes the
 * machine mutex and then works on the shared list; a request reaches only a driver on it.
 */
#include "platform/vmm/device.h"

#include <algorithm>
#include <mutex>

#include "platform/vmm/platform_state.h"

namespace vmm {

namespace {

// Devices are matched by the address of their descriptor, not by name or id, so a copy counts as
// another device.
bool IsLoaded(const Platform::State& state, const DeviceDescriptor& device) {
  return std::find(state.loaded.begin(), state.loaded.end(), &device) != state.loaded.end();
}

// Sends a system message as ring-0 code; true when the procedure succeeded.
bool SendSystemMessage(Platform::State& state, const DeviceDescriptor& device,
                       std::uint32_t message) {
  if (!device.control_proc) return true;
  state.EnterRing0();
  const std::uint32_t result = device.control_proc(message, nullptr);
  state.LeaveRing0();
  return result == 0;
}

}  // namespace

bool LoadDevice(const DeviceDescriptor& device) {
  Platform* platform = Platform::Current();
  if (!platform) return false;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  Platform::State& state = platform->state();
  if (IsLoaded(state, device)) return false;
  // Comes before the init message, since whatever the driver sets up while handling it would
  // otherwise be wiped.
  if (device.reset_data) device.reset_data();
  if (!SendSystemMessage(state, device, kSysDynamicDeviceInit)) return false;
  // Listed only after init succeeds, so a DeviceIoControl sent from within the init message still
  // gets 2.
  state.loaded.push_back(&device);
  return true;
}

bool UnloadDevice(const DeviceDescriptor& device) {
  Platform* platform = Platform::Current();
  if (!platform) return false;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  Platform::State& state = platform->state();
  if (!IsLoaded(state, device)) return false;
  if (!SendSystemMessage(state, device, kSysDynamicDeviceExit)) return false;
  state.loaded.erase(std::find(state.loaded.begin(), state.loaded.end(), &device));
  return true;
}

bool DeviceLoaded(const DeviceDescriptor& device) {
  Platform* platform = Platform::Current();
  if (!platform) return false;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  return IsLoaded(platform->state(), device);
}

std::uint32_t DeviceIoControl(const DeviceDescriptor& device, std::uint32_t code, void* in_buffer,
                              std::uint32_t in_size, void* out_buffer, std::uint32_t out_size,
                              std::uint32_t* bytes_returned) {
  constexpr std::uint32_t kFileNotFound = 2;
  // Cleared ahead of the checks, so a refused request also reports 0 bytes.
  if (bytes_returned) *bytes_returned = 0;
  Platform* platform = Platform::Current();
  if (!platform) return kFileNotFound;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  Platform::State& state = platform->state();
  if (!IsLoaded(state, device) || !device.control_proc) return kFileNotFound;
  DiocParameters params;
  params.io_control_code = code;
  params.in_buffer = in_buffer;
  params.in_size = in_size;
  params.out_buffer = out_buffer;
  params.out_size = out_size;
  params.bytes_returned = bytes_returned;
  state.EnterRing0();
  const std::uint32_t result = device.control_proc(kW32DeviceIoControl, &params);
  // When this takes the depth from 1 to 0, the queued global events run here, still under the
  // lock; from 2 to 1 they stay queued.
  state.LeaveRing0();
  return result;
}

}  // namespace vmm
