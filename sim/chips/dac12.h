// A double-buffered 12-bit D/A converter: codes are loaded into the input
// register and reach the output on Update() (the card decides when: on its
// high-byte write, or on a synchronous-update strobe).
//
// Output: unipolar 0..high, bipolar low..high (low = -high), code 0 at the
// low end, one step = (high - low) / 4096, so the top code is one step below
// the high end; a 4-20 mA loop gives 4 + 16 * code / 4096 mA.
#pragma once

#include <cstdint>

namespace sim {

class Dac12 {
 public:
  void Load(std::uint16_t code) { input_ = code & 0xFFF; }
  void Update() { output_ = input_; }
  void Reset() { input_ = output_ = 0; }
  std::uint16_t input() const { return input_; }
  std::uint16_t code() const { return output_; }

  static double Volts(std::uint16_t code, double low, double high) {
    return low + (high - low) * static_cast<double>(code) / 4096.0;
  }
  static double LoopMilliamps(std::uint16_t code) {
    return 4.0 + 16.0 * static_cast<double>(code) / 4096.0;
  }

 private:
  std::uint16_t input_ = 0;
  std::uint16_t output_ = 0;
};

}  // namespace sim
