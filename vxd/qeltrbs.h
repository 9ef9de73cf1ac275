// QELTRBS, the 9x virtual device driver of the TRB cards: its device
// descriptor, control procedure and the entry a Win32 client's requests come
// through. The requests and their records are in request_records.h.
//
// Use on the simulated machine (see platform/vmm/platform.h):
//
//   vmm::Platform platform(board);
//   qeltrbs::Load();
//   std::uint32_t result = qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse,
//                                                   &in, sizeof in, &out, sizeof out);
//
// Addresses inside the records (the caller buffer of request 1, the
// destination of request 10) are 32-bit linear addresses: the client maps its
// memory with vmm::Platform::MapClientBuffer. Event handles (request 5) are
// ring-0 handles from vmm::OpenVxDHandle.
#pragma once

#include <cstdint>

#include "platform/vmm/device.h"
#include "vxd/request_records.h"

namespace qeltrbs {

// Device slots: every request names one by its number, 0 to kSlotCount - 1.
// A client keeps one slot per card it drives.
inline constexpr std::uint32_t kSlotCount = 16;

// "QELTRBS ", version 1.0, no device identifier, undefined initialisation
// order, no services, empty V86 and protected-mode API entries, interface
// version 4.0.
extern const vmm::DeviceDescriptor kDeviceDescriptor;

// The control procedure: Device_Init, Sys_Dynamic_Device_Init and
// Sys_Dynamic_Device_Exit do nothing and succeed; W32_DeviceIoControl
// dispatches the request; any other message succeeds.
std::uint32_t ControlProc(std::uint32_t message, vmm::DiocParameters* params);

// Loads and unloads the driver dynamically on the installed platform.
bool Load();
bool Unload();

// A client request: request code, input record, output record. Returns the
// request's result (0, 87, 1119, or 0xFFFFFFFF for an unknown code; 2 when
// the driver is not loaded). Callable from any thread; the platform runs it
// under the machine lock.
std::uint32_t DeviceIoControl(std::uint32_t code, void* in_buffer, std::uint32_t in_size,
                              void* out_buffer, std::uint32_t out_size);

}  // namespace qeltrbs
