// The 9x-request fuzz target's body, shared with the test that holds it to
// its promise: one simulated machine serves every input, switched off and on
// again after each, and no input's outcome depends on the inputs before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trbfuzz {

// Builds the machine (a TRB-623 and a TRB-640). Once per process; false when
// it cannot be built.
bool StartVxdRequestsMachine();
// Destroys the machine.
void StopVxdRequestsMachine();

// Runs one input on the machine, ends what it started and resets the
// machine. With `trace`, appends what the client saw: each request's code,
// result and output, the ports read, what its buffers received and the time.
void RunVxdRequestsInput(const std::uint8_t* data, std::size_t size, std::string* trace = nullptr);

}  // namespace trbfuzz
