// Stopping a counter: it is reprogrammed into a strobe mode that holds its
// output high and loaded with 0. The record's bookkeeping is left as it is;
// the next start sets it up again.

#include "core/device_record.h"
#include "counter/counter_chip.h"
#include "counter/counter_registers.h"
#include "qeltrbs.h"

extern "C" QEL_API std::uint32_t CounterReset(DeviceHandle handle, std::uint16_t counter) {
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  qel::CounterChip chip(r, counter);
  // The control word names the counter being reset on both cards, so that
  // resetting counter 1 or 2 of a TRB-623 stops that counter and leaves
  // counter 0 alone.
  chip.WriteControl(chip.is_trb623() ? qel::CounterModeIdle623(counter)
                                     : qel::CounterModeIdle630(counter));
  chip.WriteCount(0);
  return 0;
}
