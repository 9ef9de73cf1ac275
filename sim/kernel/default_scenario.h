// The default scenario: every device configured in the registry gets a card,
// jumpered as configured, with meaningful signals on its inputs:
//  - analog input cards: an expansion board with thermocouples (on the first
//    inputs of each board of a cascade) on each channel whose stored
//    expansion entry names one (its type, gain and cascade; its cold-junction
//    sensor on the configured CJC channel), and on
//    the other channels a DC level, a sine, a ramp, noise, a square wave, ...
//    in turn; a TRB-610's output 0 looped back to the highest free channel
//    (below 8) of the first analog card; 2 kHz on the counter input;
//  - digital cards: patterns on every input port, 2 kHz on each counter;
//  - the TRB-610: nothing to feed (its outputs are observable).
// Each card takes the ports its model decodes (not the stored "IoPortCount",
// which may say less): a device whose card would overlap an earlier one's,
// or run past the I/O space, is left out with a note, and the others work.
#pragma once

#include <string>
#include <vector>

#include "sim/kernel/configured_devices.h"
#include "sim/scenario/scenario.h"

namespace sim {

// The default scenario for the given configured devices; `notes` (if given)
// receives one line per device left out and why, and one per expansion entry
// whose stored gain the board's jumpers do not offer (the board gets the
// nearest gain they do, so readings through it are off by the ratio: the
// library scales by the stored gain).
Scenario DefaultScenarioFor(const std::vector<ConfiguredDevice>& devices,
                            std::vector<std::string>* notes = nullptr);
// The same for the devices configured in the registry now.
Scenario DefaultScenario(std::vector<std::string>* notes = nullptr);

}  // namespace sim
