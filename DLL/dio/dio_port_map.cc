#include "dio/dio_port_map.h"

#include "dio/dio_registers.h"

namespace qel {

std::uint16_t DioPortCount(std::uint32_t board_id) {
  switch (board_id) {
    case kBoardTrb620:
    case kBoardTrb621:
    case kBoardTrb622:
    case kBoardTrb623:
      return 2;
    case kBoardTrb640:
      return 6;
    case kBoardTrb660:
      return 3;
    case kBoardTrb650:
      return 1;
    case kBoardTrb630:
      return 3;
    default:
      return 0;
  }
}

bool DioIsProgrammable(std::uint32_t board_id) {
  return board_id == kBoardTrb640 || board_id == kBoardTrb630;
}

namespace {

// Analog input cards: port 0's output moves from offset 3 to offset 11 when
// expansion boards are configured and the one on A/D channel 0 is not a
// KSB-560 (which leaves offset 3 free).
std::uint16_t AiCardPort0WriteOffset(const DeviceSettings& settings) {
  if (settings.NumExpChan != 0 && settings.daughters[0].board_type != kKsb560) {
    return kAiCardDigitalPort1Offset;
  }
  return kAiCardDigitalPort0Offset;
}

}  // namespace

DioPort DioPortOf(const DeviceRecord& record, std::uint16_t port) {
  const DeviceSettings& settings = record.settings;
  if (port >= DioPortCount(settings.board_id)) return {0, 0, false, false};
  switch (settings.board_id) {
    case kBoardTrb620:
    case kBoardTrb621:
    case kBoardTrb622:
    case kBoardTrb623: {
      if (port == 0) {
        return {kAiCardDigitalPort0Offset, AiCardPort0WriteOffset(settings), false, false};
      }
      return {kAiCardDigitalPort1Offset, kAiCardDigitalPort1Offset, false, false};
    }
    case kBoardTrb640: {
      // Group 0 at 0-2, group 1 at 4-6 (each group's control word follows).
      const auto offset = static_cast<std::uint16_t>(port % 3 + 4 * (port / 3));
      return {offset, offset, true, true};
    }
    case kBoardTrb660:
      return {kTrb660PortOffsets[port], kTrb660PortOffsets[port], false, false};
    case kBoardTrb650:
      return {kTrb650InputOffset, kTrb650OutputOffset, true, false};
    case kBoardTrb630: {
      const auto offset = static_cast<std::uint16_t>(kTrb630PortAOffset + port);
      return {offset, offset, true, true};
    }
    default:
      return {0, 0, false, false};
  }
}

}  // namespace qel
