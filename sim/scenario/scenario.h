// A scenario: the cards of a simulated machine, by device number, with their
// jumpers and everything wired to their inputs: analog sources, expansion
// boards with thermocouples, pulse trains on counter inputs, digital patterns
// and loopbacks from other cards' outputs.
//
// The same structures come from a JSON file (scenario_json.h, format in
// sim/README.md) or from C++ (tests), with small builders:
//
//   Scenario s;
//   s.AddCard(0, 109, 0x300)
//       .Signal(3, DcSpec{1.5})
//       .Board(Ksb(KsbType::kKsb540, 2).Thermocouple(0, ThermocoupleType::kK, 100.0));
//
// Validation (validate.h) and BuildMachine (build_machine.h) report problems
// by the path of the offending field, with the JSON names:
// "cards[0].expansion_boards[1].gain: ...".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "sim/card.h"
#include "sim/signals/its90.h"
#include "sim/signals/ksb_models.h"

namespace sim {

// --- Analog sources -----------------------------------------------------------

struct DcSpec {
  double volts = 0.0;
};
struct SineSpec {
  double amplitude = 1.0;  // volts (peak)
  double frequency_hz = 1.0;
  double offset = 0.0;  // volts
  double phase_deg = 0.0;
};
struct SquareSpec {
  double amplitude = 1.0;  // volts: offset +/- amplitude
  double frequency_hz = 1.0;
  double offset = 0.0;
  double duty = 0.5;  // fraction of the cycle at the high level, 0 to 1
  double phase_deg = 0.0;
};
struct RampSpec {
  double low = 0.0;  // volts at the start of each cycle
  double high = 1.0;
  double frequency_hz = 1.0;
  double phase_deg = 0.0;
};
// Levels low + k x step, k = 0 to steps - 1, each for 1 / rate_hz seconds
// (see StaircaseSignal).
struct StaircaseSpec {
  double low = 0.0;  // volts
  double step = 0.0;
  double rate_hz = 1.0;
  std::uint32_t steps = 1;
};
struct NoiseSpec {
  double rms = 0.0;  // volts (standard deviation)
  double offset = 0.0;
  // None: derived from the scenario's noise seed and where the source sits,
  // so two noise inputs are never correlated by accident.
  std::optional<std::uint64_t> seed;
};
struct ThermocoupleSpec {
  ThermocoupleType type = ThermocoupleType::kK;
  double celsius = 25.0;
  // None: the terminal block of the expansion board it is on, or 25 degC for
  // a thermocouple wired straight to an A/D input.
  std::optional<double> cold_junction_celsius;
};
// The voltage of another card's D/A output (a loopback wire).
struct AnalogOutputSpec {
  std::uint32_t from_device = 0;
  int from_channel = 0;
};
struct AnalogSpec;
struct SumSpec {
  std::vector<AnalogSpec> terms;
};

using AnalogSource = std::variant<DcSpec, SineSpec, SquareSpec, RampSpec, NoiseSpec,
                                  ThermocoupleSpec, AnalogOutputSpec, SumSpec, StaircaseSpec>;

struct AnalogSpec {
  AnalogSource source;

  AnalogSpec() = default;
  // From any of the source structs: AnalogSpec a = SineSpec{...}. Implicit
  // on purpose; the constraint keeps it from standing in for the copy and
  // move constructors.
  // NOLINTBEGIN(google-explicit-constructor,bugprone-forwarding-reference-overload)
  template <typename T>
  requires std::is_constructible_v<AnalogSource, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, AnalogSpec>)AnalogSpec(T&& spec)
      : source(std::forward<T>(spec)) {}
  // NOLINTEND(google-explicit-constructor,bugprone-forwarding-reference-overload)
};

// The analog source on one A/D channel of a card.
struct AnalogInputSpec {
  int channel = 0;
  AnalogSpec signal;
};

// --- Expansion boards ---------------------------------------------------------

struct BoardInputSpec {
  // A multiplexer's input number (16 * board + input on a KSB-540 cascade);
  // on the KSB-560 the A/D channel, 1 to 7.
  int input = 0;
  AnalogSpec signal;
};

struct ExpansionBoardSpec {
  KsbType type = KsbType::kKsb540;
  // The A/D channel the multiplexer's output is plugged into. Not used by the
  // KSB-560, which always feeds channels 0 to 7.
  int channel = 0;
  double gain = 1.0;  // one of the model's jumper gains
  int boards = 1;     // cascaded KSB-540 boards on the channel
  // Temperature of the terminal block: the thermocouples' cold junction and
  // what the board's sensor measures.
  double cold_junction_celsius = 25.0;
  // The A/D channel the cold-junction sensor's output is wired to (the
  // library's CJC channel); none: not wired. The KSB-560's sensor is always
  // on channel 0.
  std::optional<int> cjc_channel;
  std::vector<BoardInputSpec> inputs;

  ExpansionBoardSpec& Gain(double g) {
    gain = g;
    return *this;
  }
  ExpansionBoardSpec& Boards(int n) {
    boards = n;
    return *this;
  }
  ExpansionBoardSpec& ColdJunction(double celsius) {
    cold_junction_celsius = celsius;
    return *this;
  }
  ExpansionBoardSpec& CjcOn(int ad_channel) {
    cjc_channel = ad_channel;
    return *this;
  }
  ExpansionBoardSpec& Input(int input, AnalogSpec signal) {
    inputs.push_back({input, std::move(signal)});
    return *this;
  }
  // A thermocouple whose cold junction is the board's terminal block (or
  // `cold_junction_celsius` when given).
  ExpansionBoardSpec& Thermocouple(int input, ThermocoupleType type, double celsius,
                                   std::optional<double> cold_junction = std::nullopt) {
    return Input(input, ThermocoupleSpec{type, celsius, cold_junction});
  }
};

// An expansion board of `type` with its output on A/D channel `channel`.
inline ExpansionBoardSpec Ksb(KsbType type, int channel = 0) {
  ExpansionBoardSpec spec;
  spec.type = type;
  spec.channel = channel;
  return spec;
}

// --- Counter and digital inputs -------------------------------------------------

// A pulse train on a counter's clock input (or, without the counter, on an
// analog card's external trigger input).
struct PulseTrainSpec {
  int counter = 0;  // not used for the external trigger
  double frequency_hz = 1000.0;
  double start_s = 0.0;                // time of the first rising edge
  std::optional<std::uint64_t> count;  // none: endless
};

struct DigitalChangeSpec {
  double at_s = 0.0;
  std::uint8_t value = 0;
};
// A constant level (no changes) or a level changing at given times,
// repeating every repeat_s when that is non-zero.
struct DigitalPatternSpec {
  std::uint8_t initial = 0;
  std::vector<DigitalChangeSpec> changes;
  double repeat_s = 0.0;
};
// The level of another card's digital output port (a loopback cable).
struct DigitalOutputSpec {
  std::uint32_t from_device = 0;
  int from_port = 0;
};
struct DigitalInputSpec {
  int port = 0;
  std::variant<DigitalPatternSpec, DigitalOutputSpec> source;
};

// --- Cards and the scenario -----------------------------------------------------

struct CardSpec {
  std::uint32_t device = 0;  // the device number the card is configured under
  std::uint32_t board_id = 0;
  // Base, interrupt, DMA, pacer clock, differential inputs, synchronous
  // analog output and the analog output ranges (jumpers.ao).
  CardJumpers jumpers;
  std::vector<AnalogInputSpec> signals;
  std::vector<ExpansionBoardSpec> expansion_boards;
  std::vector<PulseTrainSpec> counters;
  // Rising edges on the analog input cards' external trigger input.
  std::optional<PulseTrainSpec> external_trigger;
  std::vector<DigitalInputSpec> digital_inputs;

  CardSpec& Base(std::uint16_t base) {
    jumpers.base = base;
    return *this;
  }
  CardSpec& Irq(int irq) {
    jumpers.irq = irq;
    return *this;
  }
  CardSpec& Dma(int dma) {
    jumpers.dma = dma;
    return *this;
  }
  CardSpec& PacerClockMHz(int mhz) {
    jumpers.pacer_clock_mhz = mhz;
    return *this;
  }
  CardSpec& Differential(bool on = true) {
    jumpers.differential = on;
    return *this;
  }
  CardSpec& AnalogOutputRange(int channel, AoJumpers ao) {
    jumpers.ao[static_cast<std::size_t>(channel) % jumpers.ao.size()] = ao;
    return *this;
  }
  CardSpec& ExternalTrigger(double frequency_hz, double start_s = 0.0,
                            std::optional<std::uint64_t> count = std::nullopt) {
    external_trigger = PulseTrainSpec{0, frequency_hz, start_s, count};
    return *this;
  }
  CardSpec& Signal(int channel, AnalogSpec signal) {
    signals.push_back({channel, std::move(signal)});
    return *this;
  }
  CardSpec& Board(ExpansionBoardSpec board) {
    expansion_boards.push_back(std::move(board));
    return *this;
  }
  CardSpec& Counter(int counter, double frequency_hz, double start_s = 0.0,
                    std::optional<std::uint64_t> count = std::nullopt) {
    counters.push_back({counter, frequency_hz, start_s, count});
    return *this;
  }
  CardSpec& Digital(int port, DigitalPatternSpec pattern) {
    digital_inputs.push_back({port, std::move(pattern)});
    return *this;
  }
  CardSpec& DigitalLoopback(int port, std::uint32_t from_device, int from_port) {
    digital_inputs.push_back({port, DigitalOutputSpec{from_device, from_port}});
    return *this;
  }
};

struct Scenario {
  std::uint64_t noise_seed = 1;
  std::vector<CardSpec> cards;

  // Adds a card with default jumpers at `base`; returns it for more wiring.
  // (The reference is valid until the next AddCard.)
  CardSpec& AddCard(std::uint32_t device, std::uint32_t board_id, std::uint16_t base = 0x300) {
    CardSpec card;
    card.device = device;
    card.board_id = board_id;
    card.jumpers.base = base;
    cards.push_back(std::move(card));
    return cards.back();
  }
  const CardSpec* FindCard(std::uint32_t device) const {
    for (const CardSpec& card : cards) {
      if (card.device == device) return &card;
    }
    return nullptr;
  }
};

// --- Board catalogue (the names a scenario may use) ------------------------------
// Views of the card models' rows (sim/cards/card_models.h).

// "TRB-621" for 109, ...; null for an unknown board ID.
const char* BoardModelName(std::uint32_t board_id);
// The I/O addresses the card occupies from its base (its model's
// io_port_count()); 0 for an unknown board ID.
std::uint16_t BoardPortSpan(std::uint32_t board_id);
// 109 for "TRB-621" (case-insensitive); none when unknown.
std::optional<std::uint32_t> BoardIdForModel(std::string_view model);
// The board IDs of the nine cards, in catalogue order.
const std::vector<std::uint32_t>& KnownBoardIds();
// "TRB-620, TRB-621, ...", in catalogue order.
std::string BoardModelNames();
// Whether the card has an A/D converter (and so takes signals and expansion
// boards): the TRB-620, -621, -622 and -623.
bool IsAnalogInputBoard(std::uint32_t board_id);
// D/A output channels of a card (TRB-610: 2, TRB-623: 1, others 0).
int AnalogOutputCount(std::uint32_t board_id);

// Limits of the inputs a scenario may wire.
inline constexpr int kMaxAdChannels = 16;
inline constexpr int kMaxCounters = 3;
inline constexpr int kMaxDigitalPorts = 6;
inline constexpr double kMaxPulseFrequencyHz = 100e6;
// Sums within sums, at most this deep (the parser and builder recurse).
inline constexpr int kMaxSumNesting = 16;

}  // namespace sim
