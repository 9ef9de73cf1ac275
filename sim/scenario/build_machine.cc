/*
 * Turns a scenario into live cards and signal sources in two passes under the machine lock: the
 * first makes each card, checks its port range and plugs it, the second creates the sources and
 * hands the cards raw pointers to them. Wiring comes second because a loopback may name a card
 * that stands later in the list. The Installation owns the sources and keeps maps from device and
 * channel to them, which the lookup methods read. Its destructor unplugs the cards before those
 * sources are freed, and a failed build cleans up the same way.
 */
#include "sim/scenario/build_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/scenario/validate.h"
#include "sim/signals/digital_pattern.h"
#include "sim/signals/loopback.h"
#include "sim/signals/noise.h"
#include "sim/signals/pulse_train.h"
#include "sim/signals/sum.h"
#include "sim/signals/waveforms.h"

namespace sim {

namespace {

// In degrees Celsius; used for a thermocouple wired straight to an A/D channel when its spec gives
// no cold junction.
constexpr double kBareThermocoupleColdJunction = 25.0;

// Rounds to the nearest nanosecond instead of truncating, so a product that lands just below a
// whole number is not one short: 0.0000015 s gives 1500.
Nanos SecondsToNanos(double seconds) { return static_cast<Nanos>(std::llround(seconds * 1e9)); }

// FNV-1a: a stable hash of where a noise source sits, so its derived seed
// does not change between runs, builds or platforms.
std::uint64_t HashText(const std::string& text) {
  // The multiplication wraps modulo 2^64, which is well defined for unsigned types. Reading the
  // text as unsigned char keeps bytes above 0x7F from being sign-extended into the upper bits.
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

// Does the wiring for BuildMachine, with access to the Installation.
class InstallationBuilder {
 public:
  explicit InstallationBuilder(Installation& inst) : inst_(inst) {}

  // Stops at the first card that fails and leaves the earlier ones plugged; they are already
  // recorded in cards_, so the Installation's destructor removes them.
  std::optional<ScenarioError> PlugCards() {
    const Scenario& scenario = inst_.scenario_;
    for (std::size_t i = 0; i < scenario.cards.size(); ++i) {
      const CardSpec& spec = scenario.cards[i];
      const std::string path = "cards[" + std::to_string(i) + "]";
      std::unique_ptr<Card> card = MakeCard(spec.board_id, inst_.machine_, spec.jumpers);
      if (card == nullptr) {
        return ScenarioError{path + ".board",
                             "no simulation model for board ID " + std::to_string(spec.board_id)};
      }
      // Computed as unsigned, not in 16 bits, so a range past the end shows up instead of
      // wrapping: base 0xFFF8 with 16 ports gives last = 0x10007. The minimum of one port keeps
      // last from falling below first.
      const unsigned first = spec.jumpers.base;
      const unsigned last = first + std::max<unsigned>(card->io_port_count(), 1) - 1;
      if (last > 0xFFFF) {
        return ScenarioError{path + ".base", "ports " + Hex(first) + "-" + Hex(last) +
                                                 " run past the end of the I/O space (0xFFFF)"};
      }
      // The machine's list holds the cards plugged earlier in this loop and also those that were
      // there before the build. The check has to come before Plug, which would keep a colliding
      // card without attaching it and return no error.
      for (const auto& other : inst_.machine_.cards()) {
        const unsigned o_first = other->jumpers().base;
        const unsigned o_last = o_first + std::max<unsigned>(other->io_port_count(), 1) - 1;
        // Both ends are inclusive, so neighbours may touch: 0x310-0x31F does not overlap
        // 0x300-0x30F, because 0x310 <= 0x30F is false.
        if (first <= o_last && o_first <= last) {
          const char* model = BoardModelName(other->board_id());
          return ScenarioError{path + ".base", "ports " + Hex(first) + "-" + Hex(last) +
                                                   " overlap the " +
                                                   (model != nullptr ? model : "card") + " at " +
                                                   Hex(o_first) + "-" + Hex(o_last)};
        }
      }
      // The entry is made before Plug, so if Plug throws it stays behind with a null card, which
      // the destructor skips. Device numbers must be distinct, since a repeated one would reuse
      // the entry of the earlier card.
      Installation::InstalledCard& installed = inst_.cards_[spec.device];
      installed.spec_index = i;
      installed.card = &inst_.machine_.Plug(std::move(card));
    }
    return std::nullopt;
  }

  // Needs every card plugged and entered in cards_, because at() throws for a device that is not
  // there.
  void WireCards() {
    const Scenario& scenario = inst_.scenario_;
    for (std::size_t i = 0; i < scenario.cards.size(); ++i) {
      const CardSpec& spec = scenario.cards[i];
      Installation::InstalledCard& installed = inst_.cards_.at(spec.device);
      Card& card = *installed.card;
      const std::string path = "cards[" + std::to_string(i) + "]";

      for (std::size_t k = 0; k < spec.signals.size(); ++k) {
        const AnalogInputSpec& input = spec.signals[k];
        // No list of followers is passed, as there is no terminal block whose temperature could
        // change later.
        AnalogSignal* signal = MakeAnalog(input.signal, kBareThermocoupleColdJunction, nullptr,
                                          path + ".signals[" + std::to_string(k) + "]");
        Connect(installed, card, input.channel, signal);
      }

      for (std::size_t k = 0; k < spec.expansion_boards.size(); ++k) {
        WireBoard(installed, card, spec.expansion_boards[k],
                  path + ".expansion_boards[" + std::to_string(k) + "]");
      }

      for (const PulseTrainSpec& train : spec.counters) {
        // The card gets a raw pointer. It stays valid as pulses_ grows, because reallocation moves
        // the unique_ptrs and not the objects they own. The analog, digital and board lists rely
        // on the same thing.
        inst_.pulses_.push_back(std::make_unique<PulseTrain>(
            train.frequency_hz, SecondsToNanos(train.start_s), train.count));
        card.SetCounterClock(train.counter, inst_.pulses_.back().get());
      }

      if (spec.external_trigger) {
        inst_.pulses_.push_back(std::make_unique<PulseTrain>(
            spec.external_trigger->frequency_hz, SecondsToNanos(spec.external_trigger->start_s),
            spec.external_trigger->count));
        card.SetExternalTrigger(inst_.pulses_.back().get());
      }

      for (const DigitalInputSpec& input : spec.digital_inputs) {
        if (const auto* pattern = std::get_if<DigitalPatternSpec>(&input.source)) {
          std::vector<DigitalChange> changes;
          for (const DigitalChangeSpec& c : pattern->changes) {
            // Each change time is rounded on its own, so two changes less than a nanosecond apart
            // can end up at the same instant.
            changes.push_back({SecondsToNanos(c.at_s), c.value});
          }
          inst_.digital_.push_back(std::make_unique<DigitalPattern>(
              pattern->initial, std::move(changes), SecondsToNanos(pattern->repeat_s)));
        } else {
          const auto& loop = std::get<DigitalOutputSpec>(input.source);
          // The source card may be any in the scenario, this one included, since all of them were
          // plugged in the first pass.
          inst_.digital_.push_back(std::make_unique<DigitalOutputLoopback>(
              *inst_.cards_.at(loop.from_device).card, loop.from_port));
        }
        card.SetDigitalInput(input.port, inst_.digital_.back().get());
      }
    }
  }

 private:
  static void Connect(Installation::InstalledCard& installed, Card& card, int channel,
                      AnalogSignal* signal) {
    // Recorded for analog_input() as well as given to the card, so wiring should go through here
    // to keep the two in step. A second call for the same channel replaces the recorded signal.
    installed.inputs[channel] = signal;
    card.SetAnalogInput(channel, signal);
  }

  // Connects the board's outputs to the card first, then its inputs, and adds one InstalledBoard
  // per call. The order of the calls is therefore the index that expansion_board() takes.
  void WireBoard(Installation::InstalledCard& installed, Card& card, const ExpansionBoardSpec& spec,
                 const std::string& path) {
    // The result is dereferenced directly, so the type must be one that FindKsbModel knows.
    const KsbModel& model = *FindKsbModel(static_cast<std::uint32_t>(spec.type));
    Installation::InstalledBoard placed;
    if (model.multiplexing) {
      auto board = std::make_unique<MultiplexerBoard>(model, card, spec.gain, spec.boards,
                                                      spec.cold_junction_celsius);
      // The output and the sensor are reached through the board, so the board has to live as long
      // as the card can read them; boards_ keeps it.
      Connect(installed, card, spec.channel, &board->output());
      if (spec.cjc_channel) {
        Connect(installed, card, *spec.cjc_channel, &board->cold_junction_sensor());
      }
      // The pointer is taken before the move, which leaves the local unique_ptr empty.
      placed.board = board.get();
      inst_.boards_.push_back(std::move(board));
    } else {
      auto board = std::make_unique<Ksb560Board>(spec.cold_junction_celsius);
      // This board has a fixed output for each channel in the range, so the spec's channel, gain,
      // boards and cjc_channel play no part in this branch.
      for (int ch = kKsb560CjcChannel; ch <= kKsb560LastInputChannel; ++ch) {
        Connect(installed, card, ch, board->ChannelOutput(ch));
      }
      placed.board = board.get();
      inst_.boards_.push_back(std::move(board));
    }
    for (std::size_t k = 0; k < spec.inputs.size(); ++k) {
      const BoardInputSpec& input = spec.inputs[k];
      // Passing placed.following gathers the thermocouples that SetBoardColdJunction must update,
      // including those nested inside a sum.
      AnalogSignal* signal = MakeAnalog(input.signal, spec.cold_junction_celsius, &placed.following,
                                        path + ".inputs[" + std::to_string(k) + "]");
      placed.board->ConnectInput(input.input, signal);
      placed.inputs[input.input] = signal;
    }
    // Moved in only once its maps are filled. The pointers it holds refer to objects owned by
    // boards_ and analog_, so the move does not disturb them.
    installed.boards.push_back(std::move(placed));
  }

  // Makes (and keeps) the source of `spec`. Thermocouples without a cold
  // junction of their own get `cold_junction` and are listed in `following`
  // when that is given (they sit on a board's terminal block).
  AnalogSignal* MakeAnalog(const AnalogSpec& spec, double cold_junction,
                           std::vector<Thermocouple*>* following, const std::string& path) {
    std::unique_ptr<AnalogSignal> made;
    const AnalogSource& s = spec.source;
    if (const auto* dc = std::get_if<DcSpec>(&s)) {
      made = std::make_unique<DcSignal>(dc->volts);
    } else if (const auto* sine = std::get_if<SineSpec>(&s)) {
      made = std::make_unique<SineSignal>(sine->amplitude, sine->frequency_hz, sine->offset,
                                          sine->phase_deg);
    } else if (const auto* square = std::get_if<SquareSpec>(&s)) {
      made = std::make_unique<SquareSignal>(square->amplitude, square->frequency_hz, square->offset,
                                            square->duty, square->phase_deg);
    } else if (const auto* ramp = std::get_if<RampSpec>(&s)) {
      made =
          std::make_unique<RampSignal>(ramp->low, ramp->high, ramp->frequency_hz, ramp->phase_deg);
    } else if (const auto* stairs = std::get_if<StaircaseSpec>(&s)) {
      made = std::make_unique<StaircaseSignal>(stairs->low, stairs->step, stairs->rate_hz,
                                               stairs->steps);
    } else if (const auto* noise = std::get_if<NoiseSpec>(&s)) {
      // A given seed is used as it is. Otherwise the path, such as "cards[0].signals[1]", is mixed
      // with the scenario's seed, so the same scenario repeats its noise while two places get
      // different path text. Moving a source to another list position changes its derived seed.
      const std::uint64_t seed =
          noise->seed ? *noise->seed : MixBits(inst_.scenario_.noise_seed ^ HashText(path));
      made = std::make_unique<NoiseSignal>(noise->rms, seed, noise->offset);
    } else if (const auto* tc = std::get_if<ThermocoupleSpec>(&s)) {
      auto thermocouple = std::make_unique<Thermocouple>(
          tc->type, tc->celsius, tc->cold_junction_celsius.value_or(cold_junction));
      // On a board at 30 degrees, a thermocouple without its own value starts at 30 and is listed;
      // one that specifies 0 uses 0 and is left out, so later changes to the block do not touch
      // it.
      if (!tc->cold_junction_celsius && following != nullptr) {
        following->push_back(thermocouple.get());
      }
      made = std::move(thermocouple);
    } else if (const auto* loop = std::get_if<AnalogOutputSpec>(&s)) {
      made = std::make_unique<AnalogOutputLoopback>(*inst_.cards_.at(loop->from_device).card,
                                                    loop->from_channel);
    } else {
      const auto& sum = std::get<SumSpec>(s);
      std::vector<AnalogSignal*> terms;
      for (std::size_t k = 0; k < sum.terms.size(); ++k) {
        // The recursion stores each term in analog_ before the sum itself, which gets only raw
        // pointers. The longer path gives noise terms within one sum separate derived seeds.
        terms.push_back(MakeAnalog(sum.terms[k], cold_junction, following,
                                   path + ".terms[" + std::to_string(k) + "]"));
      }
      made = std::make_unique<SumSignal>(std::move(terms));
    }
    inst_.analog_.push_back(std::move(made));
    return inst_.analog_.back().get();
  }

  Installation& inst_;
};

Installation::~Installation() {
  // Held while the cards are removed, so no port access or scheduled event runs against a card
  // that is going away. The sources are members and are destroyed after this body, when no card is
  // left to read them.
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  for (auto& [device, installed] : cards_) {
    // The base address is enough to find the card, because PlugCards refused overlapping ranges.
    if (installed.card != nullptr) machine_.Unplug(installed.card->jumpers().base);
  }
  cards_.clear();
}

std::vector<std::uint32_t> Installation::devices() const {
  std::vector<std::uint32_t> list;
  // The ascending order comes from std::map, which iterates by key.
  for (const auto& [device, installed] : cards_) list.push_back(device);
  return list;
}

Card* Installation::card(std::uint32_t device) const {
  auto it = cards_.find(device);
  return it == cards_.end() ? nullptr : it->second.card;
}

const CardSpec* Installation::card_spec(std::uint32_t device) const {
  auto it = cards_.find(device);
  // Points into the Installation's own copy of the scenario, not the one the caller passed, and is
  // valid as long as the Installation is.
  return it == cards_.end() ? nullptr : &scenario_.cards[it->second.spec_index];
}

AnalogSignal* Installation::analog_input(std::uint32_t device, int channel) const {
  auto it = cards_.find(device);
  if (it == cards_.end()) return nullptr;
  auto in = it->second.inputs.find(channel);
  // For a channel fed by an expansion board this is the board's output or sensor; the sources
  // behind it are reached through board_input().
  return in == it->second.inputs.end() ? nullptr : in->second;
}

ExpansionBoard* Installation::expansion_board(std::uint32_t device, std::size_t index) const {
  auto it = cards_.find(device);
  if (it == cards_.end() || index >= it->second.boards.size()) return nullptr;
  return it->second.boards[index].board;
}

AnalogSignal* Installation::board_input(std::uint32_t device, std::size_t index, int input) const {
  auto it = cards_.find(device);
  if (it == cards_.end() || index >= it->second.boards.size()) return nullptr;
  // Keyed by the input number from the spec, not by position in its list, so gaps between inputs
  // are fine.
  const auto& inputs = it->second.boards[index].inputs;
  auto in = inputs.find(input);
  return in == inputs.end() ? nullptr : in->second;
}

bool Installation::SetBoardColdJunction(std::uint32_t device, std::size_t index, double celsius) {
  auto it = cards_.find(device);
  if (it == cards_.end() || index >= it->second.boards.size()) return false;
  // One lock covers the sensor and the thermocouples, so code holding the machine lock never sees
  // the block at a new temperature with a junction still at the old one.
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  InstalledBoard& placed = it->second.boards[index];
  placed.board->set_cold_junction_celsius(celsius);
  for (Thermocouple* tc : placed.following) tc->set_cold_junction_celsius(celsius);
  return true;
}

ScenarioResult<std::unique_ptr<Installation>> BuildMachine(const Scenario& scenario,
                                                           Machine& machine, ScenarioCheck check) {
  if (check == ScenarioCheck::kValidate) {
    if (auto error = ValidateScenario(scenario)) return *error;
  }
  // Held for the whole build, so nothing running under the lock meets a plugged card that is not
  // wired yet. The mutex has to be recursive: on an error the Installation is destroyed while this
  // lock is still held, and its destructor locks again.
  std::lock_guard<std::recursive_mutex> lock(machine.mutex());
  try {
    // Uses new because the constructor is private and std::make_unique is not a friend. The
    // scenario is copied here, so the caller may change or discard its own afterwards.
    std::unique_ptr<Installation> inst(new Installation(machine, scenario));
    InstallationBuilder builder(*inst);
    // On an error the Installation's destructor unplugs what was plugged.
    if (auto error = builder.PlugCards()) return *error;
    builder.WireCards();
    return inst;
  } catch (const std::exception& e) {
    // Out of memory, or a card model refusing its jumpers: reported, never fatal.
    return ScenarioError{"", std::string("cannot build the machine: ") + e.what()};
  }
}

}  // namespace sim
