// AOBinaryOut: writes a 12-bit code to a D/A channel.

#include <cstdint>

#include "analog/analog_refusals.h"
#include "analog/ao_registers.h"
#include "core/device_record.h"
#include "core/port_access.h"
#include "core/refusal.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t AOBinaryOut(DeviceHandle handle, std::uint16_t channel,
                                             std::uint16_t value) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (board != kBoardTrb610 && board != kBoardTrb623) {
    return RefuseNoAnalogOutput(record, "analog outputs");
  }
  // Channel 1 passes here for both cards; the TRB-623 branch turns it down further on.
  if (channel > 1) return RefuseOutputChannel(record, channel);
  // Also stops the 0xFFFF that AoOutputCode returns for a value outside the converter's range,
  // before any register is written.
  if (value > qel::kAoFullScaleCode) {
    return Refuse(record, ErrInvalidParameter, "code %u: the D/A converter takes codes 0-%u", value,
                  qel::kAoFullScaleCode);
  }

  if (board == kBoardTrb610) {
    const std::uint16_t low = channel == 0 ? qel::kTrb610Ch0LowOffset : qel::kTrb610Ch1LowOffset;
    const std::uint16_t high = channel == 0 ? qel::kTrb610Ch0HighOffset : qel::kTrb610Ch1HighOffset;
    OutPortByte(record, qel::kTrb610WritePrepOffset, qel::kTrb610Strobe);
    // The code is split at bit 8: 0x0ABC goes out as 0xBC, then 0x0A.
    OutPortByte(record, low, static_cast<std::uint8_t>(value & 0xFF));
    OutPortByte(record, high, static_cast<std::uint8_t>(value >> 8));
    return ErrSuccess;
  }

  // TRB-623: a single output.
  if (channel != 0) return RefuseOutputChannel(record, channel);
  // Left-justified, 0x0ABC becomes 0xC0 here and 0xAB in the next write. The low byte must go
  // first, because writing the high byte updates the converter and would otherwise pair it with
  // the previous low bits.
  OutPortByte(record, qel::kTrb623DaLowOffset, static_cast<std::uint8_t>((value << 4) & 0xF0));
  OutPortByte(record, qel::kTrb623DaHighOffset, static_cast<std::uint8_t>((value >> 4) & 0xFF));
  return ErrSuccess;
}
