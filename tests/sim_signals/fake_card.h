// A card stand-in whose outputs a test sets directly, for the sources that
// read a card (loopbacks, expansion multiplexers).
#pragma once

#include <map>
#include <optional>

#include "sim/card.h"

namespace sim::testing {

class FakeCard : public Card {
 public:
  FakeCard() : Card(CardJumpers{}) {}
  std::uint32_t board_id() const override { return 109; }
  std::uint16_t io_port_count() const override { return 16; }
  std::uint8_t In(std::uint16_t /*offset*/) override { return 0xFF; }
  void Out(std::uint16_t /*offset*/, std::uint8_t /*value*/) override {}

  std::optional<std::uint8_t> DigitalOutput(int port) const override {
    auto it = digital_.find(port);
    if (it == digital_.end()) return std::nullopt;
    return it->second;
  }
  double AnalogOutputVolts(int channel) const override {
    auto it = analog_.find(channel);
    return it == analog_.end() ? 0.0 : it->second;
  }

  void set_digital_output(int port, std::uint8_t value) { digital_[port] = value; }
  void set_analog_output(int channel, double volts) { analog_[channel] = volts; }

 private:
  std::map<int, std::uint8_t> digital_;
  std::map<int, double> analog_;
};

}  // namespace sim::testing
