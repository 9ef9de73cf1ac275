// Whole-port transfers: DioReadPort, DioWritePort, DioReadOutputPort.
//
// Outputs are shadowed in the record (DoShadow, one word per port) so that
// a masked write changes only the masked lines: most of these cards cannot
// read back what their output latches drive.

#include <cstdint>
#include <string>

#include "core/board_resources.h"
#include "core/device_record.h"
#include "core/port_access.h"
#include "core/refusal.h"
#include "dio/dio_port_map.h"
#include "dio/dio_ports.h"
#include "dio/dio_registers.h"
#include "dio/dio_transfer.h"
#include "qeltrbs.h"

namespace qel {
namespace {

// "1, 3 and 5": the ports not configured in `refused_direction`.
std::string PortsOtherThan(const DeviceRecord* record, std::uint16_t refused_direction) {
  const std::uint16_t ports = DioPortCount(record->settings.board_id);
  std::string list;
  int listed = 0;
  for (std::uint16_t p = 0; p < ports; ++p) {
    // Split ports match neither refused direction, so they are listed for input and for output
    // alike.
    if (record->settings.DigPortCfg[p] == refused_direction) continue;
    // With codes 1, 0, 1 and input refused, the list becomes "0, 2".
    list += (listed++ == 0 ? "" : ", ") + std::to_string(p);
  }
  return listed == 0 ? "none" : list;
}

// Checks run from card to port to direction. The caller passes the direction that rules the
// transfer out, not the one it needs, so split codes 3 and 4 pass for both reading and writing.
std::uint32_t CheckPort(const DeviceRecord* record, std::uint16_t port,
                        std::uint16_t refused_direction) {
  const std::uint32_t board = record->settings.board_id;
  const std::uint16_t ports = DioPortCount(board);
  const char* model = BoardModelText(board);
  // This must precede the range check, whose message computes ports - 1u and would wrap at 0.
  if (ports == 0) return Refuse(record, ErrNotSupported, "the %s has no digital ports", model);
  if (port >= ports) {
    return Refuse(record, ErrInvalidChannel, "port %u: the %s has ports 0-%u", port, model,
                  ports - 1u);
  }
  // DigPortCfg is indexed only once the port is known to be in range, and it is ignored on cards
  // with fixed directions.
  if (DioIsProgrammable(board) && record->settings.DigPortCfg[port] == refused_direction) {
    const bool wanted_output = refused_direction == kDirInput;
    return Refuse(record, ErrInvalidChannel,
                  "port %u is configured as %s; the %s's %s ports are %s", port,
                  wanted_output ? "input" : "output", model, wanted_output ? "output" : "input",
                  PortsOtherThan(record, refused_direction).c_str());
  }
  return ErrSuccess;
}

}  // namespace

std::uint32_t DioCheckInputPort(const DeviceRecord* record, std::uint16_t port) {
  return CheckPort(record, port, kDirOutput);
}

std::uint32_t DioCheckOutputPort(const DeviceRecord* record, std::uint16_t port) {
  return CheckPort(record, port, kDirInput);
}

// Only split TRB-630 ports can answer true. Ports set wholly to input or output, and port numbers
// out of range, return false and are left to the whole-port check.
bool DioBitInWrongHalf(const DeviceRecord* record, std::uint16_t port, std::uint16_t bit,
                       bool output_half) {
  if (record->settings.board_id != kBoardTrb630 || port >= DioPortCount(kBoardTrb630)) return false;
  const std::uint16_t code = record->settings.DigPortCfg[port];
  const bool low_bit = bit <= 3;
  // Code 3: bits 0-3 in, 4-7 out. Code 4: bits 0-3 out, 4-7 in.
  if (code == kDirSplitLowIn) return output_half ? low_bit : !low_bit;
  // With code 4, bit 6 is an input line: true when an output bit is wanted, false when an input
  // bit is.
  if (code == kDirSplitLowOut) return output_half ? !low_bit : low_bit;
  return false;
}

// The port must have passed DioCheckInputPort, as nothing here checks it again.
std::uint16_t DioReadInput(DeviceRecord* record, std::uint16_t port) {
  std::uint16_t value = InPortByte(record, DioPortOf(*record, port).read_offset);
  if (record->settings.board_id == kBoardTrb630) {
    const std::uint16_t code = record->settings.DigPortCfg[port];
    // Lines of the output half read as 0: with code 3, a register byte of 0xA5 returns 0x05.
    if (code == kDirSplitLowIn) value &= 0x0F;
    if (code == kDirSplitLowOut) value &= 0xF0;
  }
  return value;
}

// Expects a port that passed DioCheckOutputPort. Where the card can read its outputs back, the
// register answers and the shadow is refreshed from it; elsewhere the shadow is the answer.
std::uint16_t DioReadOutput(DeviceRecord* record, std::uint16_t port) {
  const DioPort map = DioPortOf(*record, port);
  if (map.readback) {
    std::uint16_t value = InPortByte(record, map.write_offset);
    const std::uint16_t code = record->settings.DigPortCfg[port];
    // The input half is cleared, so with code 3 a byte of 0xA5 gives 0xA0, and that is also what
    // the shadow then holds.
    if (code == kDirSplitLowIn) value &= 0xF0;
    if (code == kDirSplitLowOut) value &= 0x0F;
    record->DoShadow[port] = value;
  }
  return record->DoShadow[port];
}

void DioWriteOutput(DeviceRecord* record, std::uint16_t port, std::uint16_t mask,
                    std::uint16_t value) {
  // Unmasked lines come from the shadow, not from the card. With shadow 0x0F, mask 0x30 and value
  // 0x10, the byte written is 0x1F.
  const auto merged = static_cast<std::uint16_t>((value & mask) | (record->DoShadow[port] & ~mask));
  // A failed write still counts: the shadow holds what was asked for.
  OutPortByte(record, DioPortOf(*record, port).write_offset,
              static_cast<std::uint8_t>(merged & 0xFF));
  record->DoShadow[port] = merged;
}

std::uint32_t DioReadPort(DeviceHandle handle, std::uint16_t port, std::uint16_t* result) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (const std::uint32_t error = DioCheckInputPort(record, port)) return error;
  // The pointer is tested before the card is read, so a refused call does no port input.
  if (result == nullptr) return DeviceError(record, ErrInvalidParameter);
  *result = DioReadInput(record, port);
  return ErrSuccess;
}

// A mask of 0 changes no line but still writes the shadowed byte to the card again.
std::uint32_t DioWritePort(DeviceHandle handle, std::uint16_t port, std::uint16_t mask,
                           std::uint16_t value) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (const std::uint32_t error = DioCheckOutputPort(record, port)) return error;
  DioWriteOutput(record, port, mask, value);
  return ErrSuccess;
}

// On a card with readback this call also updates the shadow, which the next masked write merges
// with.
std::uint32_t DioReadOutputPort(DeviceHandle handle, std::uint16_t port, std::uint16_t* result) {
  if (handle == 0) return ErrInvalidHandle;
  DeviceRecord* record = RecordFromHandle(handle);
  if (const std::uint32_t error = DioCheckOutputPort(record, port)) return error;
  if (result == nullptr) return DeviceError(record, ErrInvalidParameter);
  *result = DioReadOutput(record, port);
  return ErrSuccess;
}

}  // namespace qel
