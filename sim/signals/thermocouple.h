// A thermocouple as a voltage source: measuring junction at one temperature,
// reference (cold) junction at another, where its wires meet the copper of
// the terminal block. Its voltage is EMF(T) - EMF(Tcj).
#pragma once

#include "sim/signal.h"
#include "sim/signals/its90.h"

namespace sim {

class Thermocouple : public AnalogSignal {
 public:
  Thermocouple(ThermocoupleType type, double celsius, double cold_junction_celsius)
      : type_(type), celsius_(celsius), cold_junction_celsius_(cold_junction_celsius) {}

  double Volts(Nanos t) override;

  ThermocoupleType type() const { return type_; }
  double celsius() const { return celsius_; }
  double cold_junction_celsius() const { return cold_junction_celsius_; }
  // Changes a temperature (callers hold the machine lock while it runs).
  void set_celsius(double celsius) { celsius_ = celsius; }
  void set_cold_junction_celsius(double celsius) { cold_junction_celsius_ = celsius; }

 private:
  ThermocoupleType type_;
  double celsius_;
  double cold_junction_celsius_;
};

}  // namespace sim
