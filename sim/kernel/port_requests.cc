// Port requests: one register access per request, at the configured base
// address plus the 32-bit offset the caller passes, performed on the bus
// (which takes the machine lock for the access).
//
//   read byte   in: u32 offset (4 bytes)            out: u8 (1 byte)
//   read word   in: u32 offset (4 bytes)            out: u16 (2 bytes)
//   write byte  in: u32 offset, u8 value (5 bytes)  out: none
//   write word  in: u32 offset, u16 value (6 bytes) out: none
//
// Buffers are little-endian. Any other input size, or an output size other
// than the read's width, fails with ERROR_INVALID_PARAMETER and touches no
// port.
#include <cstring>

#include "qeltrbs_kernel.h"
#include "sim/kernel/request_table.h"

namespace sim {

namespace {

constexpr DWORD kOffsetBytes = 4;

std::uint32_t Offset(const void* in) {
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

template <DWORD kWidth>
DWORD Read(DeviceContext& device, ControlRequest& request) {
  if (request.in == nullptr || request.in_size != kOffsetBytes || request.out == nullptr ||
      request.out_size != kWidth) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::uint16_t port = device.PortOf(Offset(request.in));
  auto* out = static_cast<std::uint8_t*>(request.out);
  if constexpr (kWidth == 1) {
    out[0] = device.machine().bus().InByte(port);
  } else {
    const std::uint16_t value = device.machine().bus().InWord(port);
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
  }
  *request.returned = kWidth;
  return ERROR_SUCCESS;
}

template <DWORD kWidth>
DWORD Write(DeviceContext& device, ControlRequest& request) {
  if (request.in == nullptr || request.in_size != kOffsetBytes + kWidth) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto* in = static_cast<const std::uint8_t*>(request.in);
  const std::uint16_t port = device.PortOf(Offset(request.in));
  if constexpr (kWidth == 1) {
    device.machine().bus().OutByte(port, in[kOffsetBytes]);
  } else {
    device.machine().bus().OutWord(
        port, static_cast<std::uint16_t>(in[kOffsetBytes] | (in[kOffsetBytes + 1] << 8)));
  }
  *request.returned = 0;
  return ERROR_SUCCESS;
}

}  // namespace

void AddPortRequests(RequestTable& table) {
  table.Add(IOCTL_QEL_READ_BYTE, &Read<1>);
  table.Add(IOCTL_QEL_READ_WORD, &Read<2>);
  table.Add(IOCTL_QEL_WRITE_BYTE, &Write<1>);
  table.Add(IOCTL_QEL_WRITE_WORD, &Write<2>);
}

}  // namespace sim
