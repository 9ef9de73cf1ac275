// Register access through the cards' kernel driver: one control request per
// register access, synchronously, on the record's kernel handle.

#include "core/port_access.h"

#include <windows.h>

#include <cstring>

#include "qeltrbs_kernel.h"

namespace qel {
namespace {

// Stores the offset low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
// The upper two bytes are always zero because the offset has 16 bits.
void PutOffset(BYTE* buffer, std::uint16_t offset) {
  const std::uint32_t wide = offset;  // carried zero-extended to 32 bits
  buffer[0] = static_cast<BYTE>(wide);
  buffer[1] = static_cast<BYTE>(wide >> 8);
  buffer[2] = static_cast<BYTE>(wide >> 16);
  buffer[3] = static_cast<BYTE>(wide >> 24);
}

// One read request; false with *error set when the request failed.
bool ReadRequest(DeviceRecord* record, DWORD code, std::uint16_t offset, DWORD width,
                 std::uint16_t* value, DWORD* error) {
  BYTE in[4];
  PutOffset(in, offset);
  // Zeroed so that a reply shorter than `width` leaves defined bytes.
  BYTE out[2] = {0, 0};
  // DeviceIoControl needs this count variable because no OVERLAPPED is passed; its value is not
  // used here.
  DWORD returned = 0;
  if (!DeviceIoControl(record->kernel_handle, code, in, sizeof(in), out, width, &returned,
                       nullptr)) {
    *error = GetLastError();
    *value = 0;
    return false;
  }
  *value = width == 1 ? out[0] : static_cast<std::uint16_t>(out[0] | (out[1] << 8));
  return true;
}

// Sends the four offset bytes followed by the value, low byte first, and returns 0 or the mapped
// device error.
std::uint32_t WriteRequest(DeviceRecord* record, DWORD code, std::uint16_t offset,
                           std::uint16_t value, DWORD width) {
  BYTE in[6];
  PutOffset(in, offset);
  in[4] = static_cast<BYTE>(value);
  in[5] = static_cast<BYTE>(value >> 8);
  DWORD returned = 0;
  // The input length follows the width: 5 bytes for a byte write, 6 for a word. in[5] is filled
  // either way but stays outside the length of a byte write.
  if (!DeviceIoControl(record->kernel_handle, code, in, 4 + width, nullptr, 0, &returned,
                       nullptr)) {
    // The error is fetched straight after the failed call, before other system calls could replace
    // it.
    return MapPortError(GetLastError(), record);
  }
  return 0;
}

// The exported reads judge success by the request itself, not by a last
// error value that an earlier call may have left behind: a read that worked
// returns 0, a failed one its mapped code.
std::uint32_t ExportedRead(DeviceHandle handle, std::uint16_t port, std::uint16_t* value,
                           DWORD code, DWORD width) {
  DeviceRecord* record = RecordFromHandle(handle);
  // Without a record there is no device number to add, so the code goes back bare.
  if (record == nullptr) return ErrInvalidHandle;
  // Checked before the request, so a call with no place for the result never reaches the card.
  if (value == nullptr) return DeviceError(record, ErrInvalidParameter);
  // Callers name an absolute port, while the driver expects an offset: port 0x302 with base 0x300
  // gives 2. The subtraction is done in int and cut back to 16 bits.
  const auto offset =
      static_cast<std::uint16_t>(port - static_cast<std::uint16_t>(record->settings.base_address));
  DWORD error = 0;
  std::uint16_t result = 0;
  // On failure ReadRequest sets the result to 0, so the caller's variable is written in both
  // cases.
  const bool ok = ReadRequest(record, code, offset, width, &result, &error);
  *value = result;
  return ok ? 0 : MapPortError(error, record);
}

std::uint16_t PortOffset(const DeviceRecord* record, std::uint16_t port) {
  return static_cast<std::uint16_t>(port -
                                    static_cast<std::uint16_t>(record->settings.base_address));
}

}  // namespace

// The outcome of the request is dropped: a failed read looks like a register holding 0, and no
// failure is recorded for the thread.
std::uint16_t InPortByte(DeviceRecord* record, std::uint16_t offset) {
  std::uint16_t value = 0;
  DWORD error = 0;
  ReadRequest(record, IOCTL_QEL_READ_BYTE, offset, 1, &value, &error);
  return value & 0xFF;
}

std::uint16_t InPortWord(DeviceRecord* record, std::uint16_t offset) {
  std::uint16_t value = 0;
  DWORD error = 0;
  ReadRequest(record, IOCTL_QEL_READ_WORD, offset, 2, &value, &error);
  return value;
}

// Unlike the reads above, a failed write is reported and, through DeviceError, recorded as the
// thread's last failure.
std::uint32_t OutPortByte(DeviceRecord* record, std::uint16_t offset, std::uint8_t value) {
  return WriteRequest(record, IOCTL_QEL_WRITE_BYTE, offset, value, 1);
}

std::uint32_t OutPortWord(DeviceRecord* record, std::uint16_t offset, std::uint16_t value) {
  return WriteRequest(record, IOCTL_QEL_WRITE_WORD, offset, value, 2);
}

// Translates and records in one step: a nonzero error passes through DeviceError, which adds the
// device part and notes the failure. Call it just for a request that really failed.
std::uint32_t MapPortError(std::uint32_t system_error, const DeviceRecord* record) {
  std::uint32_t code;
  switch (system_error) {
    // Returns before DeviceError, so the last failure stays untouched.
    case 0:
      return 0;
    case 0xFFFFFFFFu:
      code = ErrPortUndefined;
      break;
    case ERROR_FILE_NOT_FOUND:
      code = ErrPortFileNotFound;
      break;
    case ERROR_INVALID_HANDLE:
      code = ErrPortInvalidHandle;
      break;
    case ERROR_TOO_MANY_CMDS:
      code = ErrPortTooManyCommands;
      break;
    case ERROR_NOACCESS:
      code = ErrPortNoAccess;
      break;
    default:
      code = ErrPortFailed;
      break;
  }
  return DeviceError(record, code);
}

}  // namespace qel

extern "C" {

QEL_API std::uint32_t WritePortByte(DeviceHandle handle, std::uint16_t port, std::uint16_t value) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  // Must come before PortOffset, which reads the base address from the record.
  if (record == nullptr) return ErrInvalidHandle;
  // Just the low byte is written: 0x1234 sends 0x34.
  return qel::OutPortByte(record, qel::PortOffset(record, port),
                          static_cast<std::uint8_t>(value & 0xFF));
}

QEL_API std::uint32_t WritePortWord(DeviceHandle handle, std::uint16_t port, std::uint16_t value) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  return qel::OutPortWord(record, qel::PortOffset(record, port), value);
}

// The handle and pointer checks happen in ExportedRead, so none are needed here.
QEL_API std::uint32_t ReadPortByte(DeviceHandle handle, std::uint16_t port, std::uint16_t* value) {
  return qel::ExportedRead(handle, port, value, IOCTL_QEL_READ_BYTE, 1);
}

QEL_API std::uint32_t ReadPortWord(DeviceHandle handle, std::uint16_t port, std::uint16_t* value) {
  return qel::ExportedRead(handle, port, value, IOCTL_QEL_READ_WORD, 2);
}

}  // extern "C"
