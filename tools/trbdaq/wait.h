// Waiting that ends promptly on SIGINT and SIGTERM: long waits are taken in
// slices of the platform's Sleep (which the simulated machine's clock
// follows, real or virtual), checking the interrupted flag between them.
#pragma once

namespace trbdaq {

// Waits `seconds`; false when interrupted first.
bool Wait(double seconds);

}  // namespace trbdaq
