// Turning acquired sample words into 12-bit readings or volts, a window at a
// time. A sample word holds the reading in bits 4-15. In volts each scan
// position has one precomputed scale, worked out once per transfer from the
// gain table, and every sample is one multiplication in float:
//
//   volts = float(reading - zero) x scale,  scale = float(full scale / (4095 - zero))
//
// AIScale computes float(double(reading - zero) x full scale / (4095 - zero))
// in double. The two agree to the last bit of the float or differ in it by
// one unit (a relative 6e-8, some 4000 times finer than one count of the
// converter): about one reading in six, a test holds every reading of every
// gain code of every board to that.
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// One scan position: the reading that means 0 V and volts per count.
struct PositionScale {
  std::int32_t zero;
  float scale;
};

// The scale of gain code `gain` on the record's board, as AIGainRange and
// AIScale define it (an unknown gain code gives 0 V, as they do).
PositionScale ScaleOfGain(const DeviceRecord* record, std::uint16_t gain);

// Writes the readings of `n` sample words.
void WordsToReadings(const std::uint16_t* words, std::uint32_t n, std::uint16_t* readings);

// Writes the volts of `n` sample words. The words are the acquisition's
// samples from index `first` on; sample i belongs to scan position
// i mod `positions` (`positions` scales, 1 to 32; one for a single channel).
void WordsToVolts(const std::uint16_t* words, std::uint32_t n, std::uint32_t first,
                  const PositionScale* scales, std::uint32_t positions, float* volts);

}  // namespace qel
