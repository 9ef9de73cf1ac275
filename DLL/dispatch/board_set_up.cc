// The first-open set-up of each board: one row per card.
#include "dispatch/board_set_up.h"

#include <windows.h>

#include "analog/analog_input.h"
#include "dio/dio_config.h"
#include "qeltrbs.h"

namespace qel {
namespace {

struct SetUpRow {
  std::uint32_t board_id;
  void (*set_up)(DeviceRecord* record);  // null: nothing to do on the card
};

void ProgramPorts(DeviceRecord* record) {
  DioProgramPorts(record);  // its result is not looked at
}

constexpr SetUpRow kRows[] = {
    {kBoardTrb620, AnalogInputFirstOpen},
    {kBoardTrb621, AnalogInputFirstOpen},
    {kBoardTrb622, AnalogInputFirstOpen},
    {kBoardTrb623, AnalogInputFirstOpen},
    {kBoardTrb640, ProgramPorts},
    {kBoardTrb630, ProgramPorts},
    {kBoardTrb660, nullptr},
    {kBoardTrb650, nullptr},
    {kBoardTrb610, nullptr},
};

}  // namespace

std::uint32_t SetUpBoard(DeviceRecord* record) {
  const SetUpRow* row = nullptr;
  for (const SetUpRow& r : kRows) {
    if (r.board_id == record->settings.board_id) row = &r;
  }
  if (row == nullptr) return DeviceError(record, ErrNotSupported);
  if (row->set_up != nullptr) row->set_up(record);
  record->events_enabled = 0;
  for (HANDLE& event : record->event_handles) event = nullptr;
  return 0;
}

}  // namespace qel
