// DioProgramPorts: writes the direction registers of the programmable
// digital I/O cards from the direction codes in the settings (DigPortCfg).

#include <cstddef>
#include <cstdint>

#include "core/device_record.h"
#include "core/port_access.h"
#include "dio/dio_config.h"
#include "dio/dio_registers.h"

namespace qel {
namespace {

// TRB-630: one direction word, a set bit meaning input. Port C's halves
// follow the split codes; codes other than 0 on ports A and B mean output.
std::uint8_t Trb630DirectionWord(const std::uint16_t* codes) {
  std::uint8_t word = 0;
  if (codes[0] == kDirInput) word |= kTrb630PortAInput;
  if (codes[1] == kDirInput) word |= kTrb630PortBInput;
  switch (codes[2]) {
    case kDirInput:
      word |= kTrb630PortCLowerInput | kTrb630PortCUpperInput;
      break;
    case kDirSplitLowIn:
      word |= kTrb630PortCLowerInput;
      break;
    case kDirSplitLowOut:
      word |= kTrb630PortCUpperInput;
      break;
    default:  // output
      break;
  }
  return word;
}

void ProgramTrb630(DeviceRecord* record) {
  OutPortByte(record, kTrb630DirectionOffset, Trb630DirectionWord(record->settings.DigPortCfg));
  OutPortByte(record, kTrb630DirectionLatchOffset, kTrb630DirectionLatch);
}

// TRB-640: an 8255 mode-0 control word for group `group` (ports 3g..3g+2).
// Only code 1 makes a port an output; port C's halves move together.
std::uint8_t Trb640ControlWord(const std::uint16_t* codes, int group) {
  const std::uint16_t* port = codes + std::ptrdiff_t{3} * group;
  std::uint8_t word = k8255ModeSet;
  if (port[0] != kDirOutput) word |= k8255PortAInput;
  if (port[1] != kDirOutput) word |= k8255PortBInput;
  if (port[2] != kDirOutput) word |= k8255PortCUpperInput | k8255PortCLowerInput;
  return word;
}

void ProgramTrb640(DeviceRecord* record) {
  const std::uint16_t* codes = record->settings.DigPortCfg;
  // Outputs off while the 8255s change direction (a control-word write also
  // clears their output latches).
  OutPortByte(record, kTrb640OutputGateOffset, kTrb640GateOff);
  std::uint8_t enable = 0;
  for (int port = 0; port < 6; ++port) {
    if (codes[port] == kDirOutput) enable |= kTrb640OutputEnableBits[port];
  }
  OutPortByte(record, kTrb640OutputEnableOffset, enable);
  OutPortByte(record, kTrb640Group0ControlOffset, Trb640ControlWord(codes, 0));
  OutPortByte(record, kTrb640Group1ControlOffset, Trb640ControlWord(codes, 1));
  OutPortByte(record, kTrb640OutputGateOffset, kTrb640GateOn);
}

}  // namespace

std::uint32_t DioProgramPorts(DeviceRecord* record) {
  if (record == nullptr) return ErrInvalidHandle;
  switch (record->settings.board_id) {
    case kBoardTrb630:
      ProgramTrb630(record);
      break;
    case kBoardTrb640:
      ProgramTrb640(record);
      break;
    default:  // fixed-direction ports: nothing to program
      break;
  }
  return ErrSuccess;
}

}  // namespace qel
