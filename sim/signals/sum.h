// The sum of several analog sources, for example a DC level with noise on it
// or a sine riding on a ramp.
#pragma once

#include <vector>

#include "sim/signal.h"

namespace sim {

class SumSignal : public AnalogSignal {
 public:
  // The terms are not owned and must outlive the sum; null terms are skipped.
  explicit SumSignal(std::vector<AnalogSignal*> terms) : terms_(std::move(terms)) {}
  double Volts(Nanos t) override;

 private:
  std::vector<AnalogSignal*> terms_;
};

}  // namespace sim
