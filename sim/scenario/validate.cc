/*
 * Walks a scenario depth first, card by card, and stops at the first broken rule. Each check is
 * given the path of the field it looks at, and a failed check throws, so nested checks need no
 * return codes; ValidateScenario catches the exception and returns the path and message. Within a
 * card the jumpers are read before the inputs, because they set max_channel_, which the channel
 * checks on signals and expansion boards depend on. One Occupancy per card records who took each
 * channel, port and counter, so signals and boards compete for the same A/D channels.
 */
#include "sim/scenario/validate.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "sim/cards/card_models.h"

namespace sim {

namespace {

// Thrown inside this file only; ValidateScenario turns it into its result.
struct Invalid {
  ScenarioError error;
};

// Being [[noreturn]], it lets callers go on using a pointer after a null check that ends here.
// Call it only below ValidateScenario, which holds the one handler for Invalid.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw Invalid{{path, message}};
}

// "TRB-610" for the cards whose row has `feature`.
std::string ModelsWith(bool CardModel::*feature) {
  std::string names;
  for (const CardModel& m : CardModels()) {
    // The separator goes in front of every name but the first, so one match gives no stray comma
    // and no match gives an empty string.
    if (m.*feature) names += (names.empty() ? "" : ", ") + std::string(m.name);
  }
  return names;
}

// An unknown board ID counts as lacking the feature; FindCardModel's null is tested before the
// member is read.
bool Has(std::uint32_t board_id, bool CardModel::*feature) {
  const CardModel* model = FindCardModel(board_id);
  return model && model->*feature;
}

// Index("cards[1]", "signals", 3) gives "cards[1].signals[3]".
std::string Index(const std::string& path, const char* member, std::size_t i) {
  return path + "." + member + "[" + std::to_string(i) + "]";
}

// Completes the phrase "expected one of ". A stream prints a gain of 100 as "100", where
// std::to_string would give "100.000000".
std::string GainList(const KsbModel& model) {
  std::ostringstream out;
  if (model.gains.empty()) return "1 (the board has no gain jumpers)";
  for (std::size_t i = 0; i < model.gains.size(); ++i) {
    if (i > 0) out << ", ";
    out << model.gains[i];
  }
  return out.str();
}

// Has to run before a range test: comparisons with NaN are false, so a NaN would slip past a check
// such as value < low.
void Finite(double value, const std::string& path) {
  if (!std::isfinite(value)) Fail(path, "expected a finite number");
}

// `low` itself is accepted. `what` completes "expected ..." and has to describe the same limit as
// `low`.
void NotBelow(double value, double low, const std::string& path, const char* what) {
  Finite(value, path);
  if (value < low) Fail(path, std::string("expected ") + what);
}

// Both ends are allowed: with 0 to 15, 15 passes and 16 fails.
void InRange(long long value, long long low, long long high, const std::string& path) {
  if (value < low || value > high) {
    Fail(path, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
}

void Temperature(double celsius, const std::string& path) {
  NotBelow(celsius, -273.15, path, "a temperature not below absolute zero (-273.15 degC)");
}

// Keeps a reference to the scenario, which must outlive it. Card rewrites max_channel_ for each
// card, so the cards are checked one after another, not interleaved.
class Validator {
 public:
  explicit Validator(const Scenario& scenario) : scenario_(scenario) {}

  void Run() {
    std::map<std::uint32_t, std::size_t> devices;
    for (std::size_t i = 0; i < scenario_.cards.size(); ++i) {
      const CardSpec& card = scenario_.cards[i];
      const std::string path = "cards[" + std::to_string(i) + "]";
      // emplace leaves an existing entry alone, so `it` then points at the earlier card. If cards
      // 0 and 2 both use device 1, the error is placed at cards[2].device and names cards[0].
      auto [it, fresh] = devices.emplace(card.device, i);
      if (!fresh) {
        Fail(path + ".device", "device " + std::to_string(card.device) +
                                   " is already declared by cards[" + std::to_string(it->second) +
                                   "]");
      }
      Card(card, path);
    }
  }

 private:
  // Who occupies each A/D channel, digital port and counter input of a card.
  struct Occupancy {
    // Keys are channel, port or counter numbers; values are the paths of the claimants, quoted
    // when a second one turns up.
    std::map<int, std::string> channels;
    std::map<int, std::string> ports;
    std::map<int, std::string> counters;
  };

  // `path` is what gets recorded as the owner, `error_path` the field to blame. If signals[0] and
  // signals[1] of card 0 both use channel 2, the error is at cards[0].signals[1].channel and says
  // the channel is already wired to cards[0].signals[0].
  static void Claim(std::map<int, std::string>& taken, int key, const std::string& path,
                    const std::string& error_path, const char* what) {
    auto [it, fresh] = taken.emplace(key, path);
    if (!fresh) {
      Fail(error_path,
           std::string(what) + " " + std::to_string(key) + " is already wired to " + it->second);
    }
  }

  void Card(const CardSpec& card, const std::string& path) {
    // This lookup comes first because the later messages append `model` to a std::string, which
    // must not be given a null pointer.
    const char* model = BoardModelName(card.board_id);
    if (model == nullptr) {
      std::string known;
      for (std::uint32_t id : KnownBoardIds()) {
        if (!known.empty()) known += ", ";
        known += std::to_string(id) + " (" + BoardModelName(id) + ")";
      }
      Fail(path + ".board",
           "unknown board ID " + std::to_string(card.board_id) + "; expected one of " + known);
    }
    InRange(card.jumpers.irq, 0, 15, path + ".irq");
    InRange(card.jumpers.irq2, 0, 15, path + ".irq2");
    InRange(card.jumpers.dma, 0, 7, path + ".dma");
    if (card.jumpers.pacer_clock_mhz != 1 && card.jumpers.pacer_clock_mhz != 10) {
      Fail(path + ".pacer_clock_mhz", "expected 1 or 10");
    }

    // Created anew for each card, so channel 2 on one card does not collide with channel 2 on
    // another.
    Occupancy used;
    const bool analog = IsAnalogInputBoard(card.board_id);
    if (card.jumpers.differential && !analog) {
      Fail(path + ".differential", std::string("the ") + model + " has no A/D inputs");
    }
    if (card.jumpers.sync_ao && !Has(card.board_id, &CardModel::sync_ao)) {
      Fail(path + ".sync_ao",
           "only the " + ModelsWith(&CardModel::sync_ao) + " has synchronous analog output");
    }
    // Only as many entries of `ao` as the board has outputs are checked; settings beyond that
    // count are not looked at.
    for (int ch = 0; ch < AnalogOutputCount(card.board_id); ++ch) {
      AnalogOutput(card.jumpers.ao[static_cast<std::size_t>(ch)], card.board_id,
                   path + ".analog_outputs[" + std::to_string(ch) + "]");
    }
    // With 8 differential inputs the channels are 0 to 7.
    max_channel_ = card.jumpers.differential ? kMaxAdChannels / 2 - 1 : kMaxAdChannels - 1;
    if (!card.signals.empty() && !analog) {
      Fail(path + ".signals", std::string("the ") + model + " has no A/D inputs");
    }
    for (std::size_t i = 0; i < card.signals.size(); ++i) {
      const std::string at = Index(path, "signals", i);
      const AnalogInputSpec& input = card.signals[i];
      // The range is checked before the claim, so a number that does not exist is reported as such
      // and not as a conflict.
      Channel(input.channel, at + ".channel");
      Claim(used.channels, input.channel, at, at + ".channel", "A/D channel");
      Analog(input.signal, at);
    }

    if (!card.expansion_boards.empty() && !analog) {
      Fail(path + ".expansion_boards", std::string("the ") + model + " has no A/D inputs");
    }
    // Signals have made their claims by now, so a channel wanted by both a signal and a board is
    // reported at the board.
    for (std::size_t i = 0; i < card.expansion_boards.size(); ++i) {
      Board(card.expansion_boards[i], Index(path, "expansion_boards", i), used);
    }

    for (std::size_t i = 0; i < card.counters.size(); ++i) {
      const std::string at = Index(path, "counters", i);
      const PulseTrainSpec& train = card.counters[i];
      InRange(train.counter, 0, kMaxCounters - 1, at + ".counter");
      Claim(used.counters, train.counter, at, at + ".counter", "counter");
      Pulses(train, at);
    }

    // Optional. It follows the same pulse rules as a counter's train but has no counter number, so
    // nothing is claimed for it.
    if (card.external_trigger) {
      const std::string at = path + ".external_trigger";
      if (!analog) Fail(at, std::string("the ") + model + " has no external trigger input");
      Pulses(*card.external_trigger, at);
    }

    for (std::size_t i = 0; i < card.digital_inputs.size(); ++i) {
      const std::string at = Index(path, "digital_inputs", i);
      const DigitalInputSpec& input = card.digital_inputs[i];
      InRange(input.port, 0, kMaxDigitalPorts - 1, at + ".port");
      Claim(used.ports, input.port, at, at + ".port", "digital port");
      // The else branch relies on there being just two kinds of source. For a third, std::get
      // would throw std::bad_variant_access, which ValidateScenario does not catch, so a new kind
      // needs its own branch.
      if (const auto* pattern = std::get_if<DigitalPatternSpec>(&input.source)) {
        NotBelow(pattern->repeat_s, 0.0, at + ".repeat_s", "a period of 0 s (none) or more");
        for (std::size_t k = 0; k < pattern->changes.size(); ++k) {
          // The order of the changes is not checked; DigitalPattern sorts the ones it is given.
          NotBelow(pattern->changes[k].at_s, 0.0, Index(at, "changes", k) + ".at_s",
                   "a time of 0 s or later");
        }
      } else {
        const auto& loop = std::get<DigitalOutputSpec>(input.source);
        // Called for its failure alone; the card it returns is not needed here.
        SourceCard(loop.from_device, at + ".from_device");
        InRange(loop.from_port, 0, kMaxDigitalPorts - 1, at + ".from_port");
      }
    }
  }

  // Tests against the limit that Card set for the current card. The remark about differential
  // jumpers is added only when that limit is the reduced one, so that a refused channel 9 is
  // explained.
  void Channel(int channel, const std::string& at) const {
    if (channel < 0 || channel > max_channel_) {
      Fail(at, "expected an integer from 0 to " + std::to_string(max_channel_) +
                   (max_channel_ < kMaxAdChannels - 1
                        ? " (the card is jumpered for 8 differential inputs)"
                        : ""));
    }
  }

  static void Pulses(const PulseTrainSpec& train, const std::string& at) {
    Finite(train.frequency_hz, at + ".frequency_hz");
    // Zero is refused here, although Analog accepts it as the frequency of a sine, square or ramp.
    if (train.frequency_hz <= 0.0 || train.frequency_hz > kMaxPulseFrequencyHz) {
      Fail(at + ".frequency_hz", "expected a frequency above 0 and at most 100 MHz");
    }
    NotBelow(train.start_s, 0.0, at + ".start_s", "a time of 0 s or later");
  }

  // The range jumpers of an analog output: one of the card's internal ranges,
  // or an external reference of 0 to VREF or -VREF to +VREF.
  static void AnalogOutput(const AoJumpers& ao, std::uint32_t board_id, const std::string& at) {
    if (ao.current_loop && !Has(board_id, &CardModel::current_loop)) {
      Fail(at + ".current_loop",
           "only the " + ModelsWith(&CardModel::current_loop) + " has 4-20 mA outputs");
    }
    Finite(ao.high, at + ".high");
    Finite(ao.low, at + ".low");
    // Any positive reference voltage will do, so this case returns before the table of internal
    // ranges. With high 5, low may be 0 or -5, but not -4.
    if (ao.external_reference) {
      if (ao.high <= 0.0) Fail(at + ".high", "expected a reference voltage above 0");
      if (ao.low != 0.0 && ao.low != -ao.high) {
        Fail(at + ".low", "expected 0 (unipolar) or -high (bipolar) with an external reference");
      }
      return;
    }
    constexpr double kRanges[][2] = {{10, -10}, {5, -5}, {2.5, -2.5}, {10, 0}, {5, 0}};
    for (const auto& range : kRanges) {
      // Exact comparison works because 2.5, 5 and 10 have exact binary forms. Both ends must match
      // the same row: 10/-5 fails although each value occurs in the table.
      if (ao.high == range[0] && ao.low == range[1]) return;
    }
    Fail(at, "expected one of the internal ranges 10/-10, 5/-5, 2.5/-2.5, 10/0, 5/0 (high/low)");
  }

  void Board(const ExpansionBoardSpec& board, const std::string& at, Occupancy& used) {
    const KsbModel* model = FindKsbModel(static_cast<std::uint32_t>(board.type));
    if (model == nullptr) {
      Fail(at + ".type",
           "unknown expansion board; expected one of KSB-510, KSB-520, KSB-530, "
           "KSB-540, KSB-550/551, KSB-560");
    }
    // Gains: exactly one of the jumper settings (unity for the KSB-560).
    Finite(board.gain, at + ".gain");
    // A board without gain jumpers passes only with a gain of 1; otherwise the loop below looks
    // for an exact match. With gains of 10 and 100, a gain of 50 is refused.
    bool gain_ok = model->gains.empty() && board.gain == 1.0;
    for (double g : model->gains) gain_ok = gain_ok || g == board.gain;
    if (!gain_ok) Fail(at + ".gain", std::string("expected one of ") + GainList(*model));
    // Comes before the range check for the sake of the message, which would otherwise read "an
    // integer from 1 to 1".
    if (model->max_boards == 1 && board.boards != 1) {
      Fail(at + ".boards", std::string("the ") + model->name + " does not cascade; expected 1");
    }
    InRange(board.boards, 1, model->max_boards, at + ".boards");
    Temperature(board.cold_junction_celsius, at + ".cold_junction_c");

    if (model->multiplexing) {
      Channel(board.channel, at + ".channel");
      Claim(used.channels, board.channel, at, at + ".channel", "A/D channel");
      // The sensor takes a second A/D channel. Since the board's own claim is already recorded, a
      // cjc_channel equal to `channel` is refused as well.
      if (board.cjc_channel) {
        Channel(*board.cjc_channel, at + ".cjc_channel");
        Claim(used.channels, *board.cjc_channel, at + " (its cold-junction sensor)",
              at + ".cjc_channel", "A/D channel");
      }
    } else {
      if (board.cjc_channel && *board.cjc_channel != kKsb560CjcChannel) {
        Fail(at + ".cjc_channel", "the KSB-560's sensor is wired to A/D channel 0; expected 0");
      }
      // The KSB-560 takes channels 0 (its sensor) to 7.
      for (int ch = kKsb560CjcChannel; ch <= kKsb560LastInputChannel; ++ch) {
        // These channels are fixed, with no field that selects them, so a conflict is reported at
        // the board itself; board.channel is not read in this branch.
        Claim(used.channels, ch, at, at, "A/D channel");
      }
    }

    const int first = model->multiplexing ? 0 : kKsb560FirstInputChannel;
    // Inputs are numbered straight through a cascade: three boards of 16 inputs accept 0 to 47.
    const int last =
        model->multiplexing ? model->inputs * board.boards - 1 : kKsb560LastInputChannel;
    // Local to this board, because input numbers start over on each one.
    std::map<int, std::string> inputs;
    for (std::size_t k = 0; k < board.inputs.size(); ++k) {
      const std::string in_at = Index(at, "inputs", k);
      const BoardInputSpec& input = board.inputs[k];
      InRange(input.input, first, last, in_at + ".input");
      Claim(inputs, input.input, in_at, in_at + ".input", "input");
      Analog(input.signal, in_at);
    }
  }

  // Asks the scenario rather than the map in Run, which holds only the cards reached so far; a
  // loopback may therefore name a card declared later.
  const CardSpec& SourceCard(std::uint32_t device, const std::string& at) {
    const CardSpec* source = scenario_.FindCard(device);
    if (source == nullptr) {
      Fail(at, "no card is declared as device " + std::to_string(device));
    }
    return *source;
  }

  // Branches on the kind of source. A kind without a branch would pass unchecked, so a new one has
  // to be added to this chain. `depth` is the number of sums around this source.
  void Analog(const AnalogSpec& spec, const std::string& at, int depth = 0) {
    const AnalogSource& s = spec.source;
    if (const auto* dc = std::get_if<DcSpec>(&s)) {
      Finite(dc->volts, at + ".volts");
    } else if (const auto* sine = std::get_if<SineSpec>(&s)) {
      Finite(sine->amplitude, at + ".amplitude");
      NotBelow(sine->frequency_hz, 0.0, at + ".frequency_hz", "a frequency of 0 Hz or more");
      Finite(sine->offset, at + ".offset");
      Finite(sine->phase_deg, at + ".phase_deg");
    } else if (const auto* square = std::get_if<SquareSpec>(&s)) {
      Finite(square->amplitude, at + ".amplitude");
      NotBelow(square->frequency_hz, 0.0, at + ".frequency_hz", "a frequency of 0 Hz or more");
      Finite(square->offset, at + ".offset");
      Finite(square->duty, at + ".duty");
      // Both 0 and 1 are allowed. NaN would pass these two comparisons, hence the Finite call
      // before them.
      if (square->duty < 0.0 || square->duty > 1.0) Fail(at + ".duty", "expected 0 to 1");
      Finite(square->phase_deg, at + ".phase_deg");
    } else if (const auto* ramp = std::get_if<RampSpec>(&s)) {
      Finite(ramp->low, at + ".low");
      Finite(ramp->high, at + ".high");
      NotBelow(ramp->frequency_hz, 0.0, at + ".frequency_hz", "a frequency of 0 Hz or more");
      Finite(ramp->phase_deg, at + ".phase_deg");
    } else if (const auto* stairs = std::get_if<StaircaseSpec>(&s)) {
      Finite(stairs->low, at + ".low");
      Finite(stairs->step, at + ".step");
      Finite(stairs->rate_hz, at + ".rate_hz");
      if (stairs->rate_hz <= 0.0 || stairs->rate_hz > 1e9) {
        Fail(at + ".rate_hz", "expected a rate above 0 Hz and at most 1 GHz");
      }
      if (stairs->steps == 0) Fail(at + ".steps", "expected 1 or more");
    } else if (const auto* noise = std::get_if<NoiseSpec>(&s)) {
      NotBelow(noise->rms, 0.0, at + ".rms", "an rms of 0 V or more");
      Finite(noise->offset, at + ".offset");
    } else if (const auto* tc = std::get_if<ThermocoupleSpec>(&s)) {
      // An enum can hold a number that none of its enumerators has, so the value is checked at
      // both ends before it is accepted.
      const int type = static_cast<int>(tc->type);
      if (type < 0 || type >= kThermocoupleTypeCount) {
        Fail(at + ".thermocouple", "expected one of J, K, S, T, B, R, E, N");
      }
      Temperature(tc->celsius, at + ".celsius");
      if (tc->cold_junction_celsius) {
        Temperature(*tc->cold_junction_celsius, at + ".cold_junction_c");
      }
    } else if (const auto* loop = std::get_if<AnalogOutputSpec>(&s)) {
      const CardSpec& source = SourceCard(loop->from_device, at + ".from_device");
      const int outputs = AnalogOutputCount(source.board_id);
      // Handled apart from the range check, which would otherwise ask for an integer from 0 to -1.
      if (outputs == 0) {
        Fail(at + ".from_device", "device " + std::to_string(loop->from_device) + " (" +
                                      BoardModelName(source.board_id) + ") has no analog outputs");
      }
      InRange(loop->from_channel, 0, outputs - 1, at + ".from_channel");
    } else if (const auto* sum = std::get_if<SumSpec>(&s)) {
      // Bounds the recursion. The outermost sum has depth 0, so with a limit of 2 a sum may hold
      // another sum, but a third level fails. Other sources are still accepted at the limit, as
      // the test applies to sums only.
      if (depth >= kMaxSumNesting) {
        Fail(at + ".terms", "sums nest more than " + std::to_string(kMaxSumNesting) + " deep");
      }
      for (std::size_t k = 0; k < sum->terms.size(); ++k) {
        Analog(sum->terms[k], Index(at, "terms", k), depth + 1);
      }
    }
  }

  const Scenario& scenario_;
  // Highest A/D channel of the card being checked. Until Card assigns it, it still holds the
  // previous card's value.
  int max_channel_ = kMaxAdChannels - 1;
};

}  // namespace

// Problems after the first are not looked for, so correcting one may bring up the next. Exceptions
// other than Invalid, such as std::bad_alloc, pass through to the caller.
std::optional<ScenarioError> ValidateScenario(const Scenario& scenario) {
  try {
    Validator(scenario).Run();
  } catch (const Invalid& invalid) {
    return invalid.error;
  }
  return std::nullopt;
}

}  // namespace sim
