// The driver's frame: device descriptor and control procedure. The driver
// does no work at load and none at unload.
#include "platform/vmm/device.h"
#include "vxd/device_slot.h"
#include "vxd/qeltrbs.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

// The V86-mode and protected-mode API entries: the driver offers none.
void NoApi(vmm::VMHANDLE) {}

}  // namespace

const vmm::DeviceDescriptor kDeviceDescriptor = {
    {'Q', 'E', 'L', 'T', 'R', 'B', 'S', ' '},
    /*major_version=*/1,
    /*minor_version=*/0,
    vmm::kUndefinedDeviceId,
    vmm::kUndefinedInitOrder,
    ControlProc,
    NoApi,
    NoApi,
    vmm::kSdkVersion40,
    /*service_count=*/0,
    ResetDriverData,
};

std::uint32_t ControlProc(std::uint32_t message, vmm::DiocParameters* params) {
  switch (message) {
    case vmm::kDeviceInit:
    case vmm::kSysDynamicDeviceInit:
    case vmm::kSysDynamicDeviceExit:
      return 0;
    case vmm::kW32DeviceIoControl:
      return DispatchRequest(params);
    default:
      return 0;
  }
}

bool Load() { return vmm::LoadDevice(kDeviceDescriptor); }

bool Unload() { return vmm::UnloadDevice(kDeviceDescriptor); }

std::uint32_t DeviceIoControl(std::uint32_t code, void* in_buffer, std::uint32_t in_size,
                              void* out_buffer, std::uint32_t out_size) {
  return vmm::DeviceIoControl(kDeviceDescriptor, code, in_buffer, in_size, out_buffer, out_size);
}

}  // namespace qeltrbs
