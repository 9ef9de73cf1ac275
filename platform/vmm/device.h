// Virtual devices: the descriptor a driver exports, the control procedure the
// platform calls with its messages, and the Win32 device I/O control path
// that reaches it.
//
// A driver's control procedure gets a message code and, for
// W32_DeviceIoControl, the parameter block of the request. For the system
// messages it returns 0 for success (the platform's carry clear) and any
// other value for failure (carry set); for W32_DeviceIoControl its value is
// the request's result, 0 for success and otherwise the error the Win32 caller
// sees.
//
// Requests run on the calling thread with the machine lock held, so no other
// thread touches the machine meanwhile. Interrupts still come in the middle
// of a request where the real machine would take them: at a port access
// (where virtual time moves and due events run) and when the request unmasks
// a line that has a request pending. Global events scheduled meanwhile run
// when the request returns.
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_types.h"

namespace vmm {

// Control messages.
inline constexpr std::uint32_t kDeviceInit = 0x01;
inline constexpr std::uint32_t kSysDynamicDeviceInit = 0x1B;
inline constexpr std::uint32_t kSysDynamicDeviceExit = 0x1C;
inline constexpr std::uint32_t kW32DeviceIoControl = 0x23;

// Request codes of W32_DeviceIoControl that the platform itself sends: the
// Win32 client opened or closed the device.
inline constexpr std::uint32_t kDiocOpen = 0x00000000;
inline constexpr std::uint32_t kDiocCloseHandle = 0xFFFFFFFF;

// The parameter block of a W32_DeviceIoControl message.
struct DiocParameters {
  std::uint32_t io_control_code = 0;
  void* in_buffer = nullptr;
  std::uint32_t in_size = 0;
  void* out_buffer = nullptr;
  std::uint32_t out_size = 0;
  std::uint32_t* bytes_returned = nullptr;  // may be null
};

using ControlProc = std::uint32_t (*)(std::uint32_t message, DiocParameters* params);
// Entry of a V86-mode or protected-mode API; never called here (the simulated
// machine runs no code in the virtual machine).
using ApiProc = void (*)(VMHANDLE vm);

inline constexpr std::uint16_t kUndefinedDeviceId = 0x0000;
inline constexpr std::uint32_t kUndefinedInitOrder = 0x80000000;
inline constexpr std::uint32_t kSdkVersion40 = 0x0400;

struct DeviceDescriptor {
  char name[8];  // space-padded, not terminated
  std::uint8_t major_version;
  std::uint8_t minor_version;
  std::uint16_t device_id;
  std::uint32_t init_order;
  ControlProc control_proc;
  ApiProc v86_api_proc;
  ApiProc pm_api_proc;
  std::uint32_t sdk_version;
  std::uint32_t service_count;  // services exported to other devices
  // What the loader does before it starts a fresh image of the driver: its
  // data is as the image file holds it (zero). Null when there is nothing.
  void (*reset_data)();
};

// Loads the device dynamically: resets its data and sends
// Sys_Dynamic_Device_Init. False (not loaded) without an installed Platform,
// when it is loaded already, or when the control procedure fails the message.
bool LoadDevice(const DeviceDescriptor& device);
// Sends Sys_Dynamic_Device_Exit and unloads. False when it was not loaded or
// the message failed (it stays loaded then).
bool UnloadDevice(const DeviceDescriptor& device);
bool DeviceLoaded(const DeviceDescriptor& device);

// A Win32 client's DeviceIoControl on the loaded device: the control
// procedure gets W32_DeviceIoControl with these parameters. Returns its
// result; 2 (file not found) when the device is not loaded.
std::uint32_t DeviceIoControl(const DeviceDescriptor& device, std::uint32_t code, void* in_buffer,
                              std::uint32_t in_size, void* out_buffer, std::uint32_t out_size,
                              std::uint32_t* bytes_returned = nullptr);

}  // namespace vmm
