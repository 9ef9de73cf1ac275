// The KSB expansion boards that plug into the analog input cards' A/D
// channels, as a table of models. The type codes are the ones the driver
// library stores in its expansion entries.
//
// How the boards are wired to the card:
//  - The multiplexing boards (KSB-510, -520, -530, -540, -550/551) put one of
//    their inputs, amplified by their gain, on the A/D channel their output
//    cable is plugged into. The input is selected by the analog card's digital
//    output byte 0 (offset 3 of the card), which the library writes with the
//    expansion channel before each expansion reading. 8-input boards decode
//    bits 2-0 of that byte, 16-input boards bits 3-0; the other bits are not
//    wired.
//  - KSB-540 boards cascade on one A/D channel: each board of a cascade has an
//    address (0, 1, ... set on its jumpers) that it compares with bits 7-4 of
//    the byte, so expansion channel 16 * board + input selects input `input`
//    of board `board`. When no board of the cascade answers the address, the
//    channel sees the amplifier's grounded input: 0 V.
//  - Their cold-junction sensor (24.4 mV per degC, 0 V at 0 degC) measures the
//    terminal block and has its own output, which the user wires to any free
//    A/D channel (the library's CJC channel).
//  - The KSB-530 is configured as a whole-card board; here it is a 16-input
//    multiplexer like the KSB-550 and is placed on each A/D channel it feeds.
//  - The KSB-560 does not multiplex: its thermocouple inputs go straight
//    (unamplified) to A/D channels 1 to 7, and its cold-junction sensor (10 mV
//    per kelvin, 2.73 V at 0 degC) is wired to A/D channel 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

enum class KsbType : std::uint32_t {
  kKsb550 = 256,  // KSB-550/551
  kKsb520 = 257,
  kKsb530 = 258,
  kKsb560 = 259,
  kKsb510 = 260,
  kKsb540 = 261,
};

enum class ColdJunctionSensor {
  k24mVPerDegC,    // 24.4 mV/degC, 0 V at 0 degC (the multiplexing boards)
  k10mVPerKelvin,  // 10 mV/K, 2.73 V at 0 degC (KSB-560)
};

struct KsbModel {
  KsbType type;
  const char* name;               // model text, e.g. "KSB-540"
  int inputs;                     // inputs of one board
  std::uint8_t select_mask;       // bits of output byte 0 that pick the input
  int max_boards;                 // boards that can cascade on one A/D channel
  std::span<const double> gains;  // gains the board's jumpers offer; empty: unity only
  bool multiplexing;              // false: inputs go straight to A/D channels (KSB-560)
  ColdJunctionSensor sensor;
};

// The six models, in type-code order.
std::span<const KsbModel> KsbModels();
// The model of a type code, or null.
const KsbModel* FindKsbModel(std::uint32_t type_code);
// By model text: "KSB-540"; "KSB-550", "KSB-551" and "KSB-550/551" all name
// the KSB-550/551 (case-insensitive). Null when unknown.
const KsbModel* FindKsbModel(std::string_view name);

// Sensor characteristics: volts at a terminal-block temperature.
inline constexpr double kMuxCjcVoltsPerDegC = 0.0244;
inline constexpr double kKsb560CjcVoltsAtZero = 2.73;
inline constexpr double kKsb560CjcVoltsPerKelvin = 0.010;
double ColdJunctionSensorVolts(ColdJunctionSensor sensor, double celsius);

// The first A/D channel of the KSB-560's thermocouple inputs and the channel
// of its cold-junction sensor.
inline constexpr int kKsb560CjcChannel = 0;
inline constexpr int kKsb560FirstInputChannel = 1;
inline constexpr int kKsb560LastInputChannel = 7;

}  // namespace sim
