/*
 * Maps a card and port index to the register offsets that the transfers use. One table row per
 * card holds the port count, whether directions are programmable, and a function that computes the
 * offsets. The lookups all search that table by board ID, and an ID without a row counts as a card
 * with no ports. The index is checked against the row's count before the row's function runs, so
 * those functions do no range check.
 */
#include "dio/dio_port_map.h"

#include "dio/dio_registers.h"

namespace qel {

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

// Only the write side of port 0 can move; its input is read at offset 3 in either case.
DioPort AiCardPort(const DeviceSettings& settings, std::uint16_t port) {
  if (port == 0) return {kAiCardDigitalPort0Offset, AiCardPort0WriteOffset(settings), false, false};
  return {kAiCardDigitalPort1Offset, kAiCardDigitalPort1Offset, false, false};
}

// Port 4 gives 4 % 3 + 4 * 1 = 5, the second port of group 1; the factor 4 skips group 0's control
// word at 3.
DioPort Trb640Port(const DeviceSettings&, std::uint16_t port) {
  // Group 0 at 0-2, group 1 at 4-6 (each group's control word follows).
  const auto offset = static_cast<std::uint16_t>(port % 3 + 4 * (port / 3));
  return {offset, offset, true, true};
}

DioPort Trb660Port(const DeviceSettings&, std::uint16_t port) {
  return {kTrb660PortOffsets[port], kTrb660PortOffsets[port], false, false};
}

// The index is ignored because the card's row allows port 0 only.
DioPort Trb650Port(const DeviceSettings&, std::uint16_t) {
  return {kTrb650InputOffset, kTrb650OutputOffset, true, false};
}

DioPort Trb630Port(const DeviceSettings&, std::uint16_t port) {
  const auto offset = static_cast<std::uint16_t>(kTrb630PortAOffset + port);
  return {offset, offset, true, true};
}

// One row per card with digital ports.
struct DioBoard {
  std::uint32_t board_id;
  std::uint16_t port_count;
  bool programmable;
  DioPort (*port)(const DeviceSettings& settings, std::uint16_t port);
};

constexpr DioBoard kDioBoards[] = {
    {kBoardTrb620, 2, false, AiCardPort}, {kBoardTrb621, 2, false, AiCardPort},
    {kBoardTrb622, 2, false, AiCardPort}, {kBoardTrb623, 2, false, AiCardPort},
    {kBoardTrb640, 6, true, Trb640Port},  {kBoardTrb660, 3, false, Trb660Port},
    {kBoardTrb650, 1, false, Trb650Port}, {kBoardTrb630, 3, true, Trb630Port},
};

const DioBoard* FindDioBoard(std::uint32_t board_id) {
  for (const DioBoard& board : kDioBoards) {
    if (board.board_id == board_id) return &board;
  }
  return nullptr;
}

}  // namespace

std::uint16_t DioPortCount(std::uint32_t board_id) {
  const DioBoard* board = FindDioBoard(board_id);
  return board ? board->port_count : 0;
}

bool DioIsProgrammable(std::uint32_t board_id) {
  const DioBoard* board = FindDioBoard(board_id);
  return board && board->programmable;
}

DioPort DioPortOf(const DeviceRecord& record, std::uint16_t port) {
  const DioBoard* board = FindDioBoard(record.settings.board_id);
  // The fallback's offset 0 is a real register on some cards, so callers must check the port
  // beforehand rather than rely on this result.
  if (board == nullptr || port >= board->port_count) return {0, 0, false, false};
  return board->port(record.settings, port);
}

}  // namespace qel
