// AOBinaryOut: writes a 12-bit code to a D/A channel.

#include <cstdint>

#include "analog/ao_registers.h"
#include "core/device_record.h"
#include "core/port_access.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOBinaryOut(DeviceHandle handle, std::uint16_t channel,
                                             std::uint16_t value) {
  using namespace qel;
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (board != kTrb610 && board != kTrb623) return DeviceError(record, ErrNotSupported);
  if (channel > 1) return DeviceError(record, ErrInvalidChannel);
  if (value > kAoFullScaleCode) return DeviceError(record, ErrInvalidParameter);

  if (board == kTrb610) {
    const std::uint16_t low = channel == 0 ? kTrb610Ch0LowOffset : kTrb610Ch1LowOffset;
    const std::uint16_t high = channel == 0 ? kTrb610Ch0HighOffset : kTrb610Ch1HighOffset;
    OutPortByte(record, kTrb610WritePrepOffset, kTrb610Strobe);
    OutPortByte(record, low, static_cast<std::uint8_t>(value & 0xFF));
    OutPortByte(record, high, static_cast<std::uint8_t>(value >> 8));
    return ErrSuccess;
  }

  // TRB-623: a single output.
  if (channel != 0) return DeviceError(record, ErrInvalidChannel);
  OutPortByte(record, kTrb623DaLowOffset, static_cast<std::uint8_t>((value << 4) & 0xF0));
  OutPortByte(record, kTrb623DaHighOffset, static_cast<std::uint8_t>((value >> 4) & 0xFF));
  return ErrSuccess;
}
