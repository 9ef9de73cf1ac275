// Scenario files: the JSON form of a Scenario (format and example in
// sim/README.md). Parsing is strict: unknown keys, missing keys, values of
// the wrong kind and semantic problems (validate.h) are all reported with the
// path of the field, e.g. "cards[1].signals[3].type: expected one of dc,
// sine, square, ramp, noise, thermocouple, analog_output, sum".
#pragma once

#include <string>
#include <string_view>

#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_error.h"

namespace sim {

// Parses and validates a scenario from JSON text.
ScenarioResult<Scenario> ParseScenario(std::string_view json_text);
// Reads the file and parses it; an unreadable file is an error too.
ScenarioResult<Scenario> LoadScenarioFile(const std::string& path);
// The JSON text of a scenario (two-space indented); ParseScenario of it gives
// the same scenario back.
std::string ScenarioToJson(const Scenario& scenario);

}  // namespace sim
