// DioSetPortMode and DioGetConfig: the direction code of each port of the
// programmable digital I/O cards (TRB-640, TRB-630). The codes live in the
// open record's settings; a change reprograms the card at once and lasts
// until the record is released.

#include <cstdint>

#include "core/board_resources.h"
#include "core/device_record.h"
#include "core/refusal.h"
#include "dio/dio_config.h"
#include "dio/dio_port_map.h"
#include "dio/dio_registers.h"
#include "qeltrbs.h"

namespace {

// Codes 0 (input), 1 (output), 3 and 4 (split port); 2 is not a code.
bool IsDirectionCode(std::uint16_t code) { return code <= qel::kDirSplitLowOut && code != 2; }

}  // namespace

extern "C" QEL_API std::uint32_t DioSetPortMode(DeviceHandle handle, std::uint16_t port,
                                                std::uint16_t direction) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (!qel::DioIsProgrammable(board)) {
    return Refuse(record, ErrNotSupported, "the %s's port directions are fixed",
                  qel::BoardModelText(board));
  }
  if (port >= qel::DioPortCount(board)) {
    return Refuse(record, ErrInvalidChannel, "port %u: the %s has ports 0-%u", port,
                  qel::BoardModelText(board), qel::DioPortCount(board) - 1u);
  }
  if (!IsDirectionCode(direction)) {
    return Refuse(record, ErrInvalidParameter,
                  "direction %u: 0 input, 1 output, 3 bits 0-3 in, 4 bits 0-3 out", direction);
  }

  record->settings.DigPortCfg[port] = direction;
  DioProgramPorts(record);  // port write failures are not reported
  return ErrSuccess;
}

extern "C" QEL_API std::uint32_t DioGetConfig(DeviceHandle handle, std::uint16_t* directions,
                                              std::uint16_t count) {
  if (handle == 0) return ErrInvalidHandle;
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  const std::uint32_t board = record->settings.board_id;
  if (!qel::DioIsProgrammable(board)) {
    return Refuse(record, ErrNotSupported, "the %s's port directions are fixed",
                  qel::BoardModelText(board));
  }
  if (count == 0) return ErrSuccess;
  if (directions == nullptr) return DeviceError(record, ErrInvalidParameter);

  const std::uint16_t ports = qel::DioPortCount(board);
  for (std::uint16_t i = 0; i < count; ++i) {
    directions[i] = i < ports ? record->settings.DigPortCfg[i] : 0xFFFF;
  }
  return ErrSuccess;
}
