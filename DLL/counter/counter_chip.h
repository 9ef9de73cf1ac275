// Access to one counter of the counter cards' 8254 chip, wherever the card
// places it, and the argument checks every counter operation starts with.
#pragma once

#include <cstdint>

#include "core/device_record.h"
#include "qeltrbs.h"

namespace qel {

// The checks of every counter operation, in this order: a null handle (3,
// bare), a board without counters (24; only the TRB-630 and TRB-623 have
// them), a counter above 2 (7). Returns 0 and sets *record when all pass.
std::uint32_t CheckCounterCall(DeviceHandle handle, std::uint16_t counter, DeviceRecord** record);

// One counter of a checked device. Port failures are not looked at: a failed
// read yields 0.
class CounterChip {
 public:
  CounterChip(DeviceRecord* record, std::uint16_t counter);

  bool is_trb623() const { return trb623_; }

  // Writes a control word to the chip's control word register.
  void WriteControl(std::uint8_t word);
  // Writes a count to the counter, low byte first.
  void WriteCount(std::uint16_t count);
  // Latches the counter and reads the latched count, low byte first.
  std::uint16_t ReadLatched();
  // TRB-623 only: selects the counters' clocks (counter control register).
  void SelectClock(std::uint8_t selection);

 private:
  DeviceRecord* record_;
  std::uint16_t counter_;
  bool trb623_;
  std::uint16_t data_offset_;
  std::uint16_t control_offset_;
};

}  // namespace qel
