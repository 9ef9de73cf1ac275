// The DriverProc fuzz target's body, shared with the test that holds it to
// its promise: one simulated machine serves every input, switched off and on
// again after each, and no input's outcome depends on the inputs before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trbfuzz {

// Stores the nine devices in a private registry (a folder of its own) and
// builds their machine. Once per process; false when the machine
// cannot be built.
bool StartDriverProcMachine();
// Destroys the machine.
void StopDriverProcMachine();

// Runs one input on the machine, closes what it left open and resets the
// machine. With `trace`, appends what the host saw: each call's code and
// result, and what the calls wrote where their records pointed.
void RunDriverProcInput(const std::uint8_t* data, std::size_t size, std::string* trace = nullptr);

// True when every byte of the storage the records point into is zero, as it
// must be between inputs.
bool DriverProcRegionsClear();

}  // namespace trbfuzz
