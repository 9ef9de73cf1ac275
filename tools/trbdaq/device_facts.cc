/*
 * Derives a card's input count, gain limit and model name from its stored settings, for use in
 * messages. FactsOf fills the struct, and callers should look at its configured flag before
 * trusting the rest.
 */
#include "device_facts.h"

#include "boards.h"
#include "core/settings_store.h"

namespace trbdaq {

std::uint16_t DeviceFacts::AnalogInputs() const {
  if (!qel::IsAnalogInputBoard(settings.board_id)) return 0;
  return settings.ChanConfig != 0 ? 8 : 16;
}

std::string DeviceFacts::AnalogInputsText() const {
  if (AnalogInputs() == 0) return "no analog inputs";
  return settings.ChanConfig != 0 ? "8 differential inputs" : "16 single-ended inputs";
}

std::uint16_t DeviceFacts::HighestGain() const {
  return settings.board_id == qel::kTrb622 ? 11 : 8;
}

std::string DeviceFacts::Model() const {
  const auto board = BoardById(settings.board_id);
  return board ? board->model : "board " + std::to_string(settings.board_id);
}

DeviceFacts FactsOf(std::uint32_t device_number) {
  DeviceFacts facts;
  facts.number = device_number;
  // ReadDeviceSettings takes no number and works on this global, so it must be set first. It stays
  // changed afterwards.
  qel::CurrentDeviceNumber = device_number;
  facts.configured = qel::ReadDeviceSettings(&facts.settings) == 0;
  return facts;
}

}  // namespace trbdaq
