// Checks a scenario before a machine is built from it: known boards and
// expansion boards, channels, ports and counters that exist, gains the
// boards offer, no A/D channel or input wired twice, loopbacks from cards
// that exist and have that output, finite numbers.
#pragma once

#include <optional>

#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_error.h"

namespace sim {

// The first problem found, or none.
std::optional<ScenarioError> ValidateScenario(const Scenario& scenario);

}  // namespace sim
