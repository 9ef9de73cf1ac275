// Single-bit transfers: DioReadBit, DioWriteBit, DioReadOutputBit. Each
// checks the bit number and, on a split TRB-630 port, the half the bit lies
// in, before the checks of the whole-port transfer it rests on.

#include <cstdint>

#include "core/device_record.h"
#include "core/refusal.h"
#include "dio/dio_ports.h"
#include "dio/dio_transfer.h"
#include "qeltrbs.h"

namespace qel {
namespace {

// Ports are one byte wide, so a larger bit number is refused before it is used as a shift count.
constexpr std::uint16_t kHighestBit = 7;

std::uint32_t RefuseBit(const DeviceRecord* record, std::uint16_t bit) {
  return Refuse(record, ErrInvalidParameter, "bit %u: a port has bits 0-%u", bit, kHighestBit);
}

// output_half names the half the caller wanted, so the message states the opposite one, where the
// bit really lies.
std::uint32_t RefuseHalf(const DeviceRecord* record, std::uint16_t port, std::uint16_t bit,
                         bool output_half) {
  return Refuse(record, ErrInvalidParameter, "bit %u of port %u lies in the port's %s half", bit,
                port, output_half ? "input" : "output");
}

std::uint16_t BitOf(std::uint16_t value, std::uint16_t bit) { return (value >> bit) & 1u; }

}  // namespace

std::uint32_t DioReadBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                         std::uint16_t* result) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (bit > kHighestBit) return RefuseBit(record, bit);
  // This test is false for a port number out of range, so such a port falls through to
  // DioCheckInputPort and gets that check's error.
  if (DioBitInWrongHalf(record, port, bit, /*output_half=*/false)) {
    return RefuseHalf(record, port, bit, false);
  }
  // A split port passes this check, since only a port set wholly to output is refused; the half
  // test above covers the split codes.
  if (const std::uint32_t error = DioCheckInputPort(record, port)) return error;
  if (result == nullptr) return DeviceError(record, ErrInvalidParameter);
  *result = BitOf(DioReadInput(record, port), bit);
  return ErrSuccess;
}

std::uint32_t DioReadOutputBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                               std::uint16_t* result) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (bit > kHighestBit) return RefuseBit(record, bit);
  // With code 3, bit 2 is an input line and is refused here, while bit 6 goes on to be read.
  if (DioBitInWrongHalf(record, port, bit, /*output_half=*/true)) {
    return RefuseHalf(record, port, bit, true);
  }
  if (const std::uint32_t error = DioCheckOutputPort(record, port)) return error;
  // The null test comes last, so a bad bit or port is reported first even when result is also
  // null.
  if (result == nullptr) return DeviceError(record, ErrInvalidParameter);
  *result = BitOf(DioReadOutput(record, port), bit);
  return ErrSuccess;
}

std::uint32_t DioWriteBit(DeviceHandle handle, std::uint16_t port, std::uint16_t bit,
                          std::uint16_t value) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (bit > kHighestBit) return RefuseBit(record, bit);
  if (DioBitInWrongHalf(record, port, bit, /*output_half=*/true)) {
    return RefuseHalf(record, port, bit, true);
  }
  // Only bit 0 of the value counts once it is moved into place.
  const auto mask = static_cast<std::uint16_t>(1u << bit);
  // For bit 3 the mask is 0x08. A value of 1 shifts to 0x08 and sets the line; a value of 2 shifts
  // to 0x10, which the mask drops, so the line is cleared. The port's other lines keep their
  // shadowed state in DioWritePort.
  const auto shifted = static_cast<std::uint16_t>(value << bit);
  return DioWritePort(handle, port, mask, shifted);
}

}  // namespace qel
