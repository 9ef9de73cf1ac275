/*
 * Builds a simulated scenario from the configured devices. Each device must first pass the checks
 * on board ID, device number and port range; then its card is added, its jumpers are set, and
 * signals are put on its inputs, counters and digital ports. Expansion boards claim analog
 * channels before the filler signals take what is left. The analog output loopback comes last,
 * when all cards exist, because it replaces one of those fillers. The order of the devices
 * matters: an earlier one keeps its ports against a later one.
 */
#include "sim/kernel/default_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "sim/cards/card_models.h"
#include "sim/scenario/validate.h"

namespace sim {

namespace {

constexpr double kDefaultPulseHz = 2000.0;
constexpr double kTerminalBlockCelsius = 25.0;
// The value ReadConfiguredDevice fills in when no channel is stored.
constexpr std::uint32_t kNoCjcChannel = 0xFFFFFFFF;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Signals for the free A/D channels, in turn.
AnalogSpec FreeChannelSignal(int n) {
  // n counts free channels, not channel numbers; after eight signals the sequence starts again.
  switch (n % 8) {
    case 0:
      return DcSpec{2.5};
    case 1:
      return SineSpec{1.0, 10.0, 0.0, 0.0};
    case 2:
      return RampSpec{0.0, 5.0, 1.0, 0.0};
    case 3:
      return NoiseSpec{0.05, 1.0, std::nullopt};
    case 4:
      return SquareSpec{2.0, 5.0, 0.0, 0.5, 0.0};
    case 5:
      return DcSpec{-1.25};
    case 6:
      return SineSpec{4.0, 1.0, 0.0, 90.0};
    default:
      return SumSpec{{DcSpec{0.5}, NoiseSpec{0.01, 0.0, std::nullopt}}};
  }
}

// Thermocouples for a board's first inputs: type and temperature in turn.
struct TcChoice {
  ThermocoupleType type;
  double celsius;
};
// Multiplexing boards use the first four entries; the KSB-560 steps through the whole table.
constexpr TcChoice kThermocouples[] = {
    {ThermocoupleType::kK, 100.0}, {ThermocoupleType::kJ, 250.0}, {ThermocoupleType::kT, 50.0},
    {ThermocoupleType::kE, 300.0}, {ThermocoupleType::kN, 500.0}, {ThermocoupleType::kK, 0.0},
    {ThermocoupleType::kJ, -20.0},
};

// The allowed gain nearest the stored one (the library keeps a gain the
// jumpers may not offer).
double AllowedGain(const KsbModel& model, double stored) {
  if (model.gains.empty()) return 1.0;
  // The strict comparison keeps the earlier gain on a tie: with 10 and 100 offered and 55 stored,
  // both are 45 away and 10 stays.
  double best = model.gains[0];
  for (double g : model.gains) {
    if (std::abs(g - stored) < std::abs(best - stored)) best = g;
  }
  return best;
}

DigitalPatternSpec PortPattern(int port) {
  DigitalPatternSpec pattern;
  switch (port % 3) {
    case 0:  // a walking one, 10 ms per bit
      pattern.initial = 0x01;
      // Bits 1 to 7 come on at 10 to 70 ms; the repeat at 80 ms gives bit 7 its full 10 ms before
      // bit 0 returns.
      for (int bit = 1; bit < 8; ++bit) {
        pattern.changes.push_back({bit * 0.010, static_cast<std::uint8_t>(1u << bit)});
      }
      pattern.repeat_s = 0.080;
      break;
    case 1:  // a constant
      // Port 1 reads 0x5A; ports 4, 7 and so on read 0xA5.
      pattern.initial = port == 1 ? 0x5A : 0xA5;
      break;
    default:  // alternating bits, toggling every 50 ms
      pattern.initial = 0x55;
      pattern.changes.push_back({0.050, 0xAA});
      pattern.repeat_s = 0.100;
      break;
  }
  return pattern;
}

int DigitalPortCount(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  // An unknown board has no ports, so the caller's loop adds nothing.
  return model ? model->digital_ports : 0;
}

int CounterCount(std::uint32_t board_id) {
  const CardModel* model = FindCardModel(board_id);
  return model ? model->counters : 0;
}

void AddAnalogInputs(const ConfiguredDevice& config, CardSpec& card,
                     std::vector<std::string>* notes) {
  const int channels = config.chan_config != 0 ? 8 : 16;
  // Channels used by an expansion board or its cold-junction sensor; the final loop gives a filler
  // signal to those not in here.
  std::set<int> taken;
  std::optional<int> cjc;
  // A channel the card does not have counts as none, such as 12 on a card with 8 differential
  // channels.
  if (config.cjc_channel != kNoCjcChannel &&
      config.cjc_channel < static_cast<std::uint32_t>(channels)) {
    cjc = static_cast<int>(config.cjc_channel);
  }
  bool cjc_wired = false;
  bool have_ksb560 = false;
  // With a count of zero the stored entries are ignored, and every channel gets a filler signal.
  if (config.num_exp_chan != 0) {
    for (int ch = 0; ch < channels; ++ch) {
      const DaughterConfig& entry = config.daughters[static_cast<std::size_t>(ch)];
      const KsbModel* model = FindKsbModel(entry.board_type);
      // An entry that names no known board leaves its channel free for a filler.
      if (model == nullptr) continue;
      if (!model->multiplexing) {
        // The KSB-560 takes channels 0 to 7, whichever entries name it.
        if (have_ksb560) continue;
        bool clash = false;
        // The board needs its whole block. If a multiplexer already sits on channel 2, a KSB-560
        // entry on channel 3 is dropped and channel 3 gets a filler.
        for (int c = kKsb560CjcChannel; c <= kKsb560LastInputChannel; ++c) {
          clash |= taken.count(c) > 0;
        }
        if (clash || channels < kKsb560LastInputChannel + 1) continue;
        ExpansionBoardSpec board = Ksb(KsbType::kKsb560);
        board.ColdJunction(kTerminalBlockCelsius);
        for (int in = kKsb560FirstInputChannel; in <= kKsb560LastInputChannel; ++in) {
          // Input 1 takes the first entry, type K at 100 degrees; the modulo keeps the index
          // inside the table.
          const TcChoice& tc =
              kThermocouples[static_cast<std::size_t>(in - 1) % std::size(kThermocouples)];
          board.Thermocouple(in, tc.type, tc.celsius);
        }
        for (int c = kKsb560CjcChannel; c <= kKsb560LastInputChannel; ++c) taken.insert(c);
        have_ksb560 = true;
        card.Board(std::move(board));
        continue;
      }
      // The configured cold-junction channel is held back even before a board is wired to it, so
      // an entry on that channel gets no multiplexer.
      if (taken.count(ch) > 0 || (cjc && *cjc == ch)) continue;
      ExpansionBoardSpec board = Ksb(model->type, ch);
      const double gain = AllowedGain(*model, entry.gain);
      if (notes != nullptr && gain != entry.gain) {
        // The library scales by the stored gain, the board amplifies by its
        // jumper's: readings through this board are off by their ratio.
        char text[160];
        std::snprintf(text, sizeof text,
                      ": Daughter %d stores gain %g, which a %s does not offer; the board "
                      "amplifies by %g",
                      ch, entry.gain, model->name, gain);
        notes->push_back(DeviceKeyName(config.device) + text);
      }
      board.Gain(gain).ColdJunction(kTerminalBlockCelsius);
      int boards = 1;
      if (model->max_boards > 1) {
        // A stored count of 0 becomes 1, and one above the model's limit becomes that limit.
        boards = static_cast<int>(std::clamp<std::uint32_t>(
            entry.board_count, 1, static_cast<std::uint32_t>(model->max_boards)));
        board.Boards(boards);
      }
      taken.insert(ch);
      // The first multiplexer placed while the channel is free gets the sensor; later ones go
      // without. Marking the channel as taken keeps a filler from landing on it.
      if (cjc && !cjc_wired && taken.count(*cjc) == 0) {
        board.CjcOn(*cjc);
        taken.insert(*cjc);
        cjc_wired = true;
      }
      // The first inputs of each board of a cascade.
      for (int b = 0; b < boards; ++b) {
        for (int in = 0; in < 4; ++in) {
          // Inputs are numbered through the cascade: on a model with 16 inputs, the second board's
          // first four are 16 to 19.
          board.Thermocouple(b * model->inputs + in,
                             kThermocouples[static_cast<std::size_t>(in)].type,
                             kThermocouples[static_cast<std::size_t>(in)].celsius);
        }
      }
      card.Board(std::move(board));
    }
  }
  // Advances on free channels alone, so if channel 0 is taken, channel 1 gets the 2.5 DC level. A
  // cold-junction channel that no board was wired to is filled as well.
  int n = 0;
  for (int ch = 0; ch < channels; ++ch) {
    if (taken.count(ch) > 0) continue;
    card.Signal(ch, FreeChannelSignal(n++));
  }
}

// The output range jumpers as the configuration describes them; a range the
// card's jumpers cannot make keeps the default.
void SetAnalogOutputJumpers(const ConfiguredDevice& config, CardSpec& card) {
  const int outputs = AnalogOutputCount(config.board_id);
  // The settings hold two entries, so the output count must not exceed 2.
  if (outputs == 0 || !config.ao_settings) return;
  for (int ch = 0; ch < outputs; ++ch) {
    const ConfiguredDevice::AoSetting& setting =
        (*config.ao_settings)[static_cast<std::size_t>(ch)];
    AoJumpers ao;
    ao.external_reference = setting.reference_mode != 0;
    ao.high = setting.voltage_high;
    ao.low = setting.voltage_low;
    // A non-zero upper current selects the current loop, on board 147 alone. The voltage range and
    // reference then return to defaults, so stored voltages cannot spoil the check below.
    ao.current_loop = config.board_id == 147 && setting.current_high != 0.0f;
    if (ao.current_loop) {
      ao.external_reference = false;
      ao.high = AoJumpers{}.high;
      ao.low = AoJumpers{}.low;
    }
    // Each output is tried by itself on a bare card, so a range that is refused for one output
    // does not cost the other its setting.
    CardSpec probe;
    probe.board_id = config.board_id;
    probe.jumpers.ao[static_cast<std::size_t>(ch)] = ao;
    if (!ValidateScenario(Scenario{1, {probe}})) card.jumpers.ao[static_cast<std::size_t>(ch)] = ao;
  }
}

}  // namespace

Scenario DefaultScenarioFor(const std::vector<ConfiguredDevice>& devices,
                            std::vector<std::string>* notes) {
  Scenario scenario;
  struct Range {
    unsigned first, last;
    std::uint32_t device;
  };
  // Holds accepted cards only, so a device that was left out does not block the ports of a later
  // one.
  std::vector<Range> ranges;
  std::optional<std::uint32_t> analog_output_device;
  for (const ConfiguredDevice& config : devices) {
    if (BoardModelName(config.board_id) == nullptr) {
      if (notes) {
        notes->push_back(DeviceKeyName(config.device) + ": unknown board ID " +
                         std::to_string(config.board_id) + ", no card");
      }
      continue;
    }
    // A repeated device number is dropped without a note; the first one stays.
    if (scenario.FindCard(config.device) != nullptr) continue;
    // The ports the card itself decodes, whatever count was stored: the
    // machine places cards by their real span, and so must this choice.
    const unsigned first = config.base_address & 0xFFFFu;
    // The last port is inclusive: base 0x300 with a span of 16 ends at 0x30F. Base 0xFFF8 with
    // that span would end at 0x10007 and is refused below.
    const unsigned last = first + BoardPortSpan(config.board_id) - 1;
    if (last > 0xFFFFu) {
      if (notes) {
        notes->push_back(DeviceKeyName(config.device) + ": ports " + Hex(first) + "-" + Hex(last) +
                         " run past the end of the I/O space, no card");
      }
      continue;
    }
    bool overlap = false;
    for (const Range& r : ranges) {
      // Neighbours do not collide: 0x300-0x30F and a range starting at 0x310 fail the second test.
      if (first <= r.last && r.first <= last) {
        if (notes) {
          notes->push_back(DeviceKeyName(config.device) + ": ports overlap " +
                           DeviceKeyName(r.device) + ", no card");
        }
        overlap = true;
        break;
      }
    }
    if (overlap) continue;
    ranges.push_back({first, last, config.device});

    CardSpec& card =
        scenario.AddCard(config.device, config.board_id, static_cast<std::uint16_t>(first));
    CardJumpers defaults;
    // An absent or too large value gives the fallback, while a stored 0 is kept as 0.
    auto pick = [](std::optional<std::uint32_t> v, std::uint32_t max, int fallback) {
      return v && *v <= max ? static_cast<int>(*v) : fallback;
    };
    card.jumpers.irq = pick(config.interrupt, 15, defaults.irq);
    card.jumpers.irq2 = pick(config.interrupt1, 15, 0);
    // A missing DMA channel gets the default on analog input boards and 0 on others.
    card.jumpers.dma = pick(config.dma, 7, IsAnalogInputBoard(config.board_id) ? defaults.dma : 0);
    // Only 1 and 10 MHz are taken over; anything else, such as 8, gives the default.
    card.jumpers.pacer_clock_mhz =
        config.timer_clock && (*config.timer_clock == 1 || *config.timer_clock == 10)
            ? static_cast<int>(*config.timer_clock)
            : defaults.pacer_clock_mhz;
    if (IsAnalogInputBoard(config.board_id)) {
      // Follows the same test as the channel count in AddAnalogInputs, so the mode and the 8 or 16
      // channels agree.
      card.jumpers.differential = config.chan_config != 0;
      AddAnalogInputs(config, card, notes);
    }
    card.jumpers.sync_ao = config.board_id == 147 && config.sync_ao != 0;
    SetAnalogOutputJumpers(config, card);
    for (int counter = 0; counter < CounterCount(config.board_id); ++counter) {
      card.Counter(counter, kDefaultPulseHz);
    }
    for (int port = 0; port < DigitalPortCount(config.board_id); ++port) {
      card.Digital(port, PortPattern(port));
    }
    // Set after the card was added, so a device that was left out cannot become the loopback's
    // source.
    if (config.board_id == 147 && !analog_output_device) analog_output_device = config.device;
  }

  // The TRB-610's output 0 to the first analog card, on its highest free
  // channel below 8 (present in both channel modes), replacing the filler
  // signal there.
  if (analog_output_device) {
    // Runs after the device loop, so the source may have a higher device number than the card it
    // feeds.
    for (CardSpec& card : scenario.cards) {
      if (!IsAnalogInputBoard(card.board_id)) continue;
      for (int ch = 7; ch >= 0; --ch) {
        auto it = std::find_if(card.signals.begin(), card.signals.end(),
                               [ch](const AnalogInputSpec& s) { return s.channel == ch; });
        // Channels behind an expansion board were given no filler and are passed over: if 7 is
        // taken, 6 is tried next.
        if (it == card.signals.end()) continue;
        it->signal = AnalogOutputSpec{*analog_output_device, 0};
        break;
      }
      // Ends at the first analog card, even if none of its channels below 8 was free.
      break;
    }
  }
  return scenario;
}

Scenario DefaultScenario(std::vector<std::string>* notes) {
  // The registry is read anew on each call, so changed settings show up in the next scenario.
  return DefaultScenarioFor(ReadConfiguredDevices(), notes);
}

}  // namespace sim
