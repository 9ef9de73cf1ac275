// Wires from a card's outputs back to inputs: a D/A output to an A/D input,
// a digital output port to a digital input port. The output is read at the
// moment the input is sampled, so the input follows every output change.
#pragma once

#include "sim/card.h"
#include "sim/signal.h"

namespace sim {

// The voltage of analog output `channel` of `source`.
class AnalogOutputLoopback : public AnalogSignal {
 public:
  AnalogOutputLoopback(const Card& source, int channel) : source_(source), channel_(channel) {}
  double Volts(Nanos /*t*/) override { return source_.AnalogOutputVolts(channel_); }

 private:
  const Card& source_;
  int channel_;
};

// The latched level of digital output port `port` of `source`. A port the
// source does not drive floats high (0xFF), as TTL inputs with pull-ups do.
class DigitalOutputLoopback : public DigitalSignal {
 public:
  DigitalOutputLoopback(const Card& source, int port) : source_(source), port_(port) {}
  std::uint8_t Level(Nanos /*t*/) override { return source_.DigitalOutput(port_).value_or(0xFF); }

 private:
  const Card& source_;
  int port_;
};

}  // namespace sim
