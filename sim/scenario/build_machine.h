// Builds a scenario into a machine: makes each card (MakeCard), plugs it into
// the bus at its base address and wires its inputs. The result, an
// Installation, owns every source, expansion board and pulse train; the
// machine owns the cards. Destroying the Installation unplugs its cards
// first, so no card is left reading a freed source.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/card.h"
#include "sim/machine.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_error.h"
#include "sim/signals/expansion_board.h"
#include "sim/signals/thermocouple.h"

namespace sim {

// Whether BuildMachine validates the scenario first. kAlreadyValidated is for
// a caller that keeps its own unchanged copy of a scenario that has built
// once (a machine switched off and on again): the check is then a third of
// the build's time and can only give the answer it gave the first time.
// Given a scenario that never passed the check, the build may crash.
enum class ScenarioCheck { kValidate, kAlreadyValidated };

class Installation {
 public:
  // Unplugs the cards (under the machine lock); the machine must still exist.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  Machine& machine() { return machine_; }
  const Scenario& scenario() const { return scenario_; }

  // The device numbers with a card, ascending.
  std::vector<std::uint32_t> devices() const;
  // The card of a device number, or null.
  Card* card(std::uint32_t device) const;
  const CardSpec* card_spec(std::uint32_t device) const;

  // What is wired to A/D channel `channel` of a device (a source, a board's
  // output or sensor), or null.
  AnalogSignal* analog_input(std::uint32_t device, int channel) const;
  // The same, as the source type the scenario made (DcSignal, SineSignal,
  // Thermocouple, ...), or null when it is something else.
  template <typename T>
  T* analog_source(std::uint32_t device, int channel) const {
    return dynamic_cast<T*>(analog_input(device, channel));
  }
  // Expansion board `index` (in the card's list) of a device, or null.
  ExpansionBoard* expansion_board(std::uint32_t device, std::size_t index) const;
  // The source on input `input` of that board, or null.
  AnalogSignal* board_input(std::uint32_t device, std::size_t index, int input) const;

  // Changes a board's terminal-block temperature: its sensor and the cold
  // junction of every thermocouple on it that had no cold junction of its
  // own. Takes the machine lock. False when there is no such board.
  bool SetBoardColdJunction(std::uint32_t device, std::size_t index, double celsius);

 private:
  friend ScenarioResult<std::unique_ptr<Installation>> BuildMachine(const Scenario&, Machine&,
                                                                    ScenarioCheck);
  friend class InstallationBuilder;

  struct InstalledBoard {
    ExpansionBoard* board = nullptr;
    std::map<int, AnalogSignal*> inputs;
    std::vector<Thermocouple*> following;  // cold junction = terminal block
  };
  struct InstalledCard {
    Card* card = nullptr;
    std::size_t spec_index = 0;
    std::map<int, AnalogSignal*> inputs;
    std::vector<InstalledBoard> boards;
  };

  Installation(Machine& machine, Scenario scenario)
      : machine_(machine), scenario_(std::move(scenario)) {}

  Machine& machine_;
  Scenario scenario_;
  std::map<std::uint32_t, InstalledCard> cards_;
  std::vector<std::unique_ptr<AnalogSignal>> analog_;
  std::vector<std::unique_ptr<ExpansionBoard>> boards_;
  std::vector<std::unique_ptr<PulseSignal>> pulses_;
  std::vector<std::unique_ptr<DigitalSignal>> digital_;
};

// Validates `scenario` (unless `check` says it was), then builds it into
// `machine` (which must outlive the result). Errors name the scenario field:
// an unknown board, a board ID without a model, a card whose ports overlap
// another card already on the bus. On an error nothing stays plugged.
ScenarioResult<std::unique_ptr<Installation>> BuildMachine(
    const Scenario& scenario, Machine& machine, ScenarioCheck check = ScenarioCheck::kValidate);

}  // namespace sim
