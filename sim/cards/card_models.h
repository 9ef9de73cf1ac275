// The catalogue of the simulated card models: one row per board ID with its
// name, its factory, the I/O addresses it decodes and what a scenario may
// wire to it. A new model is its file in sim/cards/ (factory declared in
// cards.h) and its row in card_models.cc; MakeCard, the scenario names and
// the default scenario follow from the row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sim/card.h"

namespace sim {

struct CardModel {
  std::uint32_t board_id;
  const char* name;  // "TRB-621"
  std::unique_ptr<Card> (*make)(Machine& machine, const CardJumpers& jumpers);
  std::uint16_t port_span;  // the made card's io_port_count()
  bool analog_input;        // an A/D converter: signals and expansion boards
  int analog_outputs;       // D/A channels
  bool sync_ao;             // outputs may update together (a jumper)
  bool current_loop;        // an output may drive a 4-20 mA loop (a jumper)
  int digital_ports;        // digital ports a scenario may feed
  int counters;             // counter inputs a scenario may feed
};

// Every row, in catalogue order.
std::span<const CardModel> CardModels();
// The row of a board ID; null when no model has it.
const CardModel* FindCardModel(std::uint32_t board_id);

}  // namespace sim
