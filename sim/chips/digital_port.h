// One 8-bit digital port: an output latch, a direction per bit and the
// external input lines. Reads return the latch on output bits and the input
// lines on input bits, as a port chip's read-back does. An open input (no
// signal connected) reads low.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/clock.h"
#include "sim/signal.h"

namespace sim {

class DigitalPort {
 public:
  std::uint8_t Read(Nanos t) const {
    return static_cast<std::uint8_t>((latch_ & output_mask_) | (Input(t) & ~output_mask_));
  }
  void Write(std::uint8_t value) { latch_ = value; }
  std::uint8_t Input(Nanos t) const { return input_ != nullptr ? input_->Level(t) : 0; }

  // Bits set in `mask` are outputs.
  void set_output_mask(std::uint8_t mask) { output_mask_ = mask; }
  std::uint8_t output_mask() const { return output_mask_; }
  std::uint8_t latch() const { return latch_; }
  // The latch when any bit is an output, else none.
  std::optional<std::uint8_t> Driven() const {
    if (output_mask_ == 0) return std::nullopt;
    return latch_;
  }

  void set_input(DigitalSignal* input) { input_ = input; }
  DigitalSignal* input() const { return input_; }
  void Reset() {
    latch_ = 0;
    output_mask_ = 0;
  }

 private:
  std::uint8_t latch_ = 0;
  std::uint8_t output_mask_ = 0;
  DigitalSignal* input_ = nullptr;
};

}  // namespace sim
