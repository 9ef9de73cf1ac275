/*
 * Adds its terms' voltages at one time, giving 0 V without terms.
 */
#include "sim/signals/sum.h"

namespace sim {

double SumSignal::Volts(Nanos t) {
  double volts = 0.0;
  for (AnalogSignal* term : terms_) {
    if (term != nullptr) volts += term->Volts(t);
  }
  return volts;
}

}  // namespace sim
