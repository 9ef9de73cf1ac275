/*
 * Feeds scenario text to the JSON reader and checks what it accepts, what it writes back and how
 * it refuses. One large scenario is parsed and examined piece by piece, then written out and read
 * again to show that the written form is stable. A table of faulty scenarios pins the error texts
 * with their paths, so rewording an error or changing an allowed range means changing rows too.
 * Further tests cover the limit on nested sums, errors for files on disk, and the example in the
 * simulator's README. The tests share constant text only and may run in any order.
 */
#include "sim/scenario/scenario_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/scenario/validate.h"

namespace sim {
namespace {

// The issue's example machine, in the file format, with a bit of everything.
constexpr const char* kGoodScenario = R"({
  "comment": "a TRB-621 with a DC level and a thermocouple board, a TRB-610 and a TRB-630",
  "noise_seed": 7,
  "cards": [
    {
      "device": 0, "board": "TRB-621", "base": "0x300", "irq": 5, "dma": 3, "pacer_clock_mhz": 1,
      "signals": [
        {"channel": 3, "type": "dc", "volts": 1.5},
        {"channel": 4, "type": "sine", "amplitude": 2, "frequency_hz": 50, "phase_deg": 90},
        {"channel": 5, "type": "sum", "terms": [
          {"type": "ramp", "low": 0, "high": 5, "frequency_hz": 1},
          {"type": "noise", "rms": 0.01, "seed": 99}]},
        {"channel": 6, "type": "analog_output", "from_device": 1, "from_channel": 1},
        {"channel": 7, "type": "thermocouple", "thermocouple": "J", "celsius": 60},
        {"channel": 8, "type": "staircase", "low": -5, "step": 0.5, "rate_hz": 1000, "steps": 20}
      ],
      "expansion_boards": [
        {"type": "KSB-540", "channel": 2, "boards": 2, "cjc_channel": 1, "cold_junction_c": 22.5,
         "inputs": [
           {"input": 0, "type": "thermocouple", "thermocouple": "K", "celsius": 100,
            "cold_junction_c": 25},
           {"input": 17, "type": "dc", "volts": 0.002}]}
      ],
      "counters": [{"counter": 0, "frequency_hz": 2000, "start_s": 0.001, "count": 10}],
      "external_trigger": {"frequency_hz": 100, "count": 3},
      "digital_inputs": [
        {"port": 0, "type": "constant", "value": "0xA5"},
        {"port": 1, "type": "pattern", "initial": 1, "changes": [{"at_s": 0.5, "value": 2}],
         "repeat_s": 1}
      ]
    },
    {"device": 1, "board": 147, "base": 784, "sync_ao": true, "analog_outputs": [
      {"channel": 1, "reference": "internal", "high": 10, "low": -10},
      {"channel": 0, "current_loop": true}]},
    {"device": 2, "board": "trb-630", "base": "0x320",
     "digital_inputs": [{"port": 2, "type": "digital_output", "from_device": 0, "from_port": 0}]}
  ]
})";

// Parses the large scenario once and then looks at the result card by card. The size checks use
// ASSERT because the lines after them index into those vectors; with EXPECT, a missing element
// would be read out of bounds instead of ending the test.
TEST(ScenarioJsonTest, ReadsEveryKindOfDeclaration) {
  ScenarioResult<Scenario> parsed = ParseScenario(kGoodScenario);
  ASSERT_TRUE(parsed.ok()) << parsed.error().ToString();
  const Scenario& s = *parsed;
  EXPECT_EQ(s.noise_seed, 7u);
  ASSERT_EQ(s.cards.size(), 3u);

  const CardSpec& trb621 = s.cards[0];
  // The file names this board "TRB-621" and the parser stores the numeric ID. The other two cards
  // cover the other spellings: 147 is given as a number, and "trb-630" in lower case still becomes
  // 148.
  EXPECT_EQ(trb621.board_id, 109u);
  // The base may be a hex string or a plain number. "0x300" is read here as 768, and the second
  // card's 784 is compared with 0x310 further down.
  EXPECT_EQ(trb621.jumpers.base, 0x300);
  EXPECT_EQ(trb621.jumpers.pacer_clock_mhz, 1);
  ASSERT_EQ(trb621.signals.size(), 6u);
  EXPECT_EQ(trb621.signals[0].channel, 3);
  // std::get throws std::bad_variant_access when the variant holds another alternative, so each of
  // these reads also proves that the "type" key picked the right spec.
  EXPECT_EQ(std::get<DcSpec>(trb621.signals[0].signal.source).volts, 1.5);
  const auto& sine = std::get<SineSpec>(trb621.signals[1].signal.source);
  EXPECT_EQ(sine.frequency_hz, 50.0);
  EXPECT_EQ(sine.phase_deg, 90.0);
  // The file gives no offset for this sine, so this pins the default of an optional key, not a
  // value that was read.
  EXPECT_EQ(sine.offset, 0.0);
  const auto& sum = std::get<SumSpec>(trb621.signals[2].signal.source);
  ASSERT_EQ(sum.terms.size(), 2u);
  // The noise term names its own seed, 99, which must come through unchanged although the scenario
  // also has a noise_seed of 7.
  EXPECT_EQ(std::get<NoiseSpec>(sum.terms[1].source).seed, 99u);
  EXPECT_EQ(std::get<AnalogOutputSpec>(trb621.signals[3].signal.source).from_channel, 1);
  const auto& bare = std::get<ThermocoupleSpec>(trb621.signals[4].signal.source);
  EXPECT_EQ(bare.type, ThermocoupleType::kJ);
  // A thermocouple wired straight to a channel without a cold junction temperature keeps the field
  // empty; the parser does not fill in a number. The expansion board's input 0 is the opposite
  // case: it states 25 and keeps it beside the board's own 22.5.
  EXPECT_EQ(bare.cold_junction_celsius, std::nullopt);
  const auto& stairs = std::get<StaircaseSpec>(trb621.signals[5].signal.source);
  EXPECT_EQ(stairs.low, -5.0);
  EXPECT_EQ(stairs.step, 0.5);
  EXPECT_EQ(stairs.rate_hz, 1000.0);
  EXPECT_EQ(stairs.steps, 20u);

  ASSERT_EQ(trb621.expansion_boards.size(), 1u);
  const ExpansionBoardSpec& board = trb621.expansion_boards[0];
  EXPECT_EQ(board.type, KsbType::kKsb540);
  EXPECT_EQ(board.channel, 2);
  EXPECT_EQ(board.boards, 2);
  EXPECT_EQ(board.cjc_channel, 1);
  EXPECT_EQ(board.cold_junction_celsius, 22.5);
  ASSERT_EQ(board.inputs.size(), 2u);
  const auto& tc = std::get<ThermocoupleSpec>(board.inputs[0].signal.source);
  EXPECT_EQ(tc.type, ThermocoupleType::kK);
  EXPECT_EQ(tc.celsius, 100.0);
  EXPECT_EQ(tc.cold_junction_celsius, 25.0);
  // Input 17 lies beyond the 0 to 15 of a single KSB-540 and is accepted because the entry
  // declares two boards. The table of bad files has the counterpart: input 16 with one board is
  // refused.
  EXPECT_EQ(board.inputs[1].input, 17);

  ASSERT_EQ(trb621.counters.size(), 1u);
  EXPECT_EQ(trb621.counters[0].count, 10u);
  EXPECT_EQ(trb621.counters[0].start_s, 0.001);
  ASSERT_EQ(trb621.digital_inputs.size(), 2u);
  // A "constant" digital input has no spec of its own. It becomes a pattern whose initial value is
  // the constant, here the string "0xA5", so code that handles patterns handles constants too.
  EXPECT_EQ(std::get<DigitalPatternSpec>(trb621.digital_inputs[0].source).initial, 0xA5);
  const auto& pattern = std::get<DigitalPatternSpec>(trb621.digital_inputs[1].source);
  ASSERT_EQ(pattern.changes.size(), 1u);
  EXPECT_EQ(pattern.changes[0].value, 2);
  EXPECT_EQ(pattern.repeat_s, 1.0);

  ASSERT_TRUE(trb621.external_trigger.has_value());
  EXPECT_EQ(trb621.external_trigger->frequency_hz, 100.0);
  EXPECT_EQ(trb621.external_trigger->count, 3u);

  EXPECT_EQ(s.cards[1].board_id, 147u);
  EXPECT_EQ(s.cards[1].jumpers.base, 0x310);
  EXPECT_TRUE(s.cards[1].jumpers.sync_ao);
  // The ao entries are indexed by channel number, not by their order in the file. The file lists
  // channel 1 first and channel 0 second, yet the current loop declared for channel 0 must be
  // found in ao[0].
  EXPECT_TRUE(s.cards[1].jumpers.ao[0].current_loop);
  EXPECT_EQ(s.cards[1].jumpers.ao[1].high, 10.0);
  EXPECT_EQ(s.cards[1].jumpers.ao[1].low, -10.0);
  EXPECT_FALSE(s.cards[1].jumpers.ao[1].external_reference);
  EXPECT_EQ(s.cards[2].board_id, 148u);
  EXPECT_EQ(std::get<DigitalOutputSpec>(s.cards[2].digital_inputs[0].source).from_device, 0u);
}

// Goes from text to scenario to text twice and compares the two written texts. The first written
// text is not compared with kGoodScenario, because the input spells values in ways that the
// scenario does not remember, such as a board by name or by number. If the writer dropped
// something the parser requires, or wrote it in a form the parser refuses, the second parse would
// fail and print the text.
TEST(ScenarioJsonTest, WritesWhatItReads) {
  ScenarioResult<Scenario> parsed = ParseScenario(kGoodScenario);
  ASSERT_TRUE(parsed.ok());
  const std::string text = ScenarioToJson(*parsed);
  ScenarioResult<Scenario> again = ParseScenario(text);
  ASSERT_TRUE(again.ok()) << again.error().ToString() << "\n" << text;
  EXPECT_EQ(ScenarioToJson(*again), text);
}

// One faulty scenario and the error it must give. The label in `what` is printed when a row fails,
// since the loop over the table has no other way to say which row it was on.
struct BadCase {
  const char* what;
  const char* json;
  const char* error;  // ScenarioError::ToString()
};

// One card, base 0x300, with the given extra members: `C(...)` builds the file around them.
#define C(extra) R"({"cards": [{"device": 0, "board": "TRB-621", "base": "0x300")" extra "}]}"

// Rows built with C pass extra members that begin with a comma, since they follow "base" in the
// same object. For instance, C(R"(, "irq": 16)") yields a card object ending in "base": "0x300",
// "irq": 16}. Indexes in the expected paths count from 0, so a fault in the second signal of the
// first card is reported at cards[0].signals[1]. A clash is reported at the later declaration and
// names the earlier one, as in the rows for a channel, a port or an input wired twice.
const BadCase kBadCases[] = {
    {"not JSON", "{\"cards\": [", "not valid JSON: "},
    {"root not an object", "[1, 2]", "expected an object"},
    {"no cards", "{}", "cards: missing"},
    {"unknown top-level key", R"({"cards": [], "seed": 1})",
     "seed: unknown key; expected one of noise_seed, cards"},
    {"cards not an array", R"({"cards": {}})", "cards: expected an array"},
    {"card missing its device", R"({"cards": [{"board": 109, "base": 768}]})",
     "cards[0].device: missing"},
    {"unknown board model", R"({"cards": [{"device": 0, "board": "TRB-999", "base": 768}]})",
     "cards[0].board: expected a board ID or one of TRB-620, TRB-621, TRB-622, TRB-623, "
     "TRB-610, TRB-630, TRB-640, TRB-650, TRB-660"},
    {"unknown board ID", R"({"cards": [{"device": 0, "board": 12, "base": 768}]})",
     "cards[0].board: unknown board ID 12; expected one of 55 (TRB-620), 109 (TRB-621), "
     "110 (TRB-622), 177 (TRB-623), 147 (TRB-610), 148 (TRB-630), 56 (TRB-640), "
     "127 (TRB-650), 90 (TRB-660)"},
    {"base out of range", R"({"cards": [{"device": 0, "board": 109, "base": 70000}]})",
     "cards[0].base: expected an integer from 0 to 65535"},
    {"base not a number", R"({"cards": [{"device": 0, "board": 109, "base": "0x30G"}]})",
     "cards[0].base: expected an integer from 0 to 65535"},
    {"pacer clock", C(R"(, "pacer_clock_mhz": 4)"), "cards[0].pacer_clock_mhz: expected 1 or 10"},
    {"differential as a number", C(R"(, "differential": 1)"),
     "cards[0].differential: expected true or false"},
    {"channel of a differential card",
     C(R"(, "differential": true, "signals": [{"channel": 8, "type": "dc", "volts": 1}])"),
     "cards[0].signals[0].channel: expected an integer from 0 to 7 (the card is jumpered for 8 "
     "differential inputs)"},
    {"analog outputs on a card without", C(R"(, "analog_outputs": [{"channel": 0}])"),
     "cards[0].analog_outputs[0]: the TRB-621 has no analog outputs"},
    {"analog output range",
     R"({"cards": [{"device": 0, "board": "TRB-623", "base": 768, "analog_outputs": [{"channel": 0, "high": 7, "low": 0}]}]})",
     "cards[0].analog_outputs[0]: expected one of the internal ranges 10/-10, 5/-5, 2.5/-2.5, "
     "10/0, 5/0 (high/low)"},
    {"external reference",
     R"({"cards": [{"device": 0, "board": "TRB-610", "base": 768, "analog_outputs": [{"channel": 1, "reference": "external", "high": 4, "low": -3}]}]})",
     "cards[0].analog_outputs[1].low: expected 0 (unipolar) or -high (bipolar) with an external "
     "reference"},
    {"current loop of the TRB-623",
     R"({"cards": [{"device": 0, "board": "TRB-623", "base": 768, "analog_outputs": [{"channel": 0, "current_loop": true}]}]})",
     "cards[0].analog_outputs[0].current_loop: only the TRB-610 has 4-20 mA outputs"},
    {"external trigger of a digital card",
     R"({"cards": [{"device": 0, "board": "TRB-650", "base": 768, "external_trigger": {"frequency_hz": 5}}]})",
     "cards[0].external_trigger: the TRB-650 has no external trigger input"},
    {"irq", C(R"(, "irq": 16)"), "cards[0].irq: expected an integer from 0 to 15"},
    {"duplicate device",
     R"({"cards": [{"device": 3, "board": 109, "base": 768}, {"device": 3, "board": 56, "base": 1024}]})",
     "cards[1].device: device 3 is already declared by cards[0]"},
    {"unknown signal type",
     C(R"(, "signals": [{"channel": 0, "type": "dc", "volts": 1}, {"channel": 1, "type": "triangle"}])"),
     "cards[0].signals[1].type: expected one of dc, sine, square, ramp, noise, thermocouple, "
     "analog_output, sum, staircase"},
    {"staircase without a rate",
     C(R"(, "signals": [{"channel": 0, "type": "staircase", "low": 0, "step": 1, "rate_hz": 0, "steps": 4}])"),
     "cards[0].signals[0].rate_hz: expected a rate above 0 Hz and at most 1 GHz"},
    {"staircase of no steps",
     C(R"(, "signals": [{"channel": 0, "type": "staircase", "low": 0, "step": 1, "rate_hz": 5, "steps": 0}])"),
     "cards[0].signals[0].steps: expected an integer from 1 to 4294967295"},
    {"signal missing a value",
     C(R"(, "signals": [{"channel": 0, "type": "sine", "amplitude": 1}])"),
     "cards[0].signals[0].frequency_hz: missing"},
    {"key of another signal type",
     C(R"(, "signals": [{"channel": 0, "type": "dc", "volts": 1, "frequency_hz": 3}])"),
     "cards[0].signals[0].frequency_hz: unknown key; expected one of channel, type, volts"},
    {"number as text", C(R"(, "signals": [{"channel": 0, "type": "dc", "volts": "1.5"}])"),
     "cards[0].signals[0].volts: expected a number"},
    {"channel out of range", C(R"(, "signals": [{"channel": 16, "type": "dc", "volts": 1}])"),
     "cards[0].signals[0].channel: expected an integer from 0 to 15"},
    {"channel wired twice",
     C(R"(, "signals": [{"channel": 2, "type": "dc", "volts": 1}, {"channel": 2, "type": "dc", "volts": 2}])"),
     "cards[0].signals[1].channel: A/D channel 2 is already wired to cards[0].signals[0]"},
    {"duty above 1",
     C(R"(, "signals": [{"channel": 0, "type": "square", "amplitude": 1, "frequency_hz": 1, "duty": 1.5}])"),
     "cards[0].signals[0].duty: expected 0 to 1"},
    {"negative noise", C(R"(, "signals": [{"channel": 0, "type": "noise", "rms": -1}])"),
     "cards[0].signals[0].rms: expected an rms of 0 V or more"},
    {"sum term", C(R"(, "signals": [{"channel": 0, "type": "sum", "terms": [{"type": "dc"}]}])"),
     "cards[0].signals[0].terms[0].volts: missing"},
    {"thermocouple type",
     C(R"(, "signals": [{"channel": 0, "type": "thermocouple", "thermocouple": "Q", "celsius": 1}])"),
     "cards[0].signals[0].thermocouple: expected one of J, K, S, T, B, R, E, N"},
    {"below absolute zero",
     C(R"(, "signals": [{"channel": 0, "type": "thermocouple", "thermocouple": "K", "celsius": -300}])"),
     "cards[0].signals[0].celsius: expected a temperature not below absolute zero (-273.15 degC)"},
    {"loopback from nowhere",
     C(R"(, "signals": [{"channel": 0, "type": "analog_output", "from_device": 4}])"),
     "cards[0].signals[0].from_device: no card is declared as device 4"},
    {"loopback from a card without outputs",
     C(R"(, "signals": [{"channel": 0, "type": "analog_output", "from_device": 0}])"),
     "cards[0].signals[0].from_device: device 0 (TRB-621) has no analog outputs"},
    {"signals on a digital card",
     R"({"cards": [{"device": 0, "board": "TRB-640", "base": 768, "signals": [{"channel": 0, "type": "dc", "volts": 1}]}]})",
     "cards[0].signals: the TRB-640 has no A/D inputs"},
    {"unknown expansion board", C(R"(, "expansion_boards": [{"type": "KSB-570", "channel": 1}])"),
     "cards[0].expansion_boards[0].type: expected one of KSB-510, KSB-520, KSB-530, KSB-540, "
     "KSB-550/551, KSB-560"},
    {"multiplexer without its channel", C(R"(, "expansion_boards": [{"type": "KSB-520"}])"),
     "cards[0].expansion_boards[0].channel: missing"},
    {"gain the board does not offer",
     C(R"(, "expansion_boards": [{"type": "KSB-520", "channel": 1, "gain": 2}])"),
     "cards[0].expansion_boards[0].gain: expected one of 1, 10, 50, 100, 200, 1000"},
    {"cascade of a board that does not cascade",
     C(R"(, "expansion_boards": [{"type": "KSB-520", "channel": 1, "boards": 2}])"),
     "cards[0].expansion_boards[0].boards: expected an integer from 1 to 1"},
    {"input beyond the cascade",
     C(R"(, "expansion_boards": [{"type": "KSB-540", "channel": 1, "inputs": [{"input": 16, "type": "dc", "volts": 0}]}])"),
     "cards[0].expansion_boards[0].inputs[0].input: expected an integer from 0 to 15"},
    {"input wired twice",
     C(R"(, "expansion_boards": [{"type": "KSB-510", "channel": 1, "gain": 0.5, "inputs": [{"input": 3, "type": "dc", "volts": 0}, {"input": 3, "type": "dc", "volts": 1}]}])"),
     "cards[0].expansion_boards[0].inputs[1].input: input 3 is already wired to "
     "cards[0].expansion_boards[0].inputs[0]"},
    {"KSB-560 input 0 is its sensor",
     C(R"(, "expansion_boards": [{"type": "KSB-560", "inputs": [{"input": 0, "type": "dc", "volts": 0}]}])"),
     "cards[0].expansion_boards[0].inputs[0].input: expected an integer from 1 to 7"},
    {"KSB-560 over a signal",
     C(R"(, "signals": [{"channel": 5, "type": "dc", "volts": 1}], "expansion_boards": [{"type": "KSB-560"}])"),
     "cards[0].expansion_boards[0]: A/D channel 5 is already wired to cards[0].signals[0]"},
    {"sensor on the board's own channel",
     C(R"(, "expansion_boards": [{"type": "KSB-540", "channel": 1, "cjc_channel": 1}])"),
     "cards[0].expansion_boards[0].cjc_channel: A/D channel 1 is already wired to "
     "cards[0].expansion_boards[0]"},
    {"counter frequency", C(R"(, "counters": [{"counter": 0, "frequency_hz": 0}])"),
     "cards[0].counters[0].frequency_hz: expected a frequency above 0 and at most 100 MHz"},
    {"counter index", C(R"(, "counters": [{"counter": 3, "frequency_hz": 10}])"),
     "cards[0].counters[0].counter: expected an integer from 0 to 2"},
    {"negative count", C(R"(, "counters": [{"counter": 0, "frequency_hz": 10, "count": -1}])"),
     "cards[0].counters[0].count: expected a non-negative integer"},
    {"digital type", C(R"(, "digital_inputs": [{"port": 0, "type": "random"}])"),
     "cards[0].digital_inputs[0].type: expected one of constant, pattern, digital_output"},
    {"digital value", C(R"(, "digital_inputs": [{"port": 0, "type": "constant", "value": 256}])"),
     "cards[0].digital_inputs[0].value: expected an integer from 0 to 255"},
    {"digital port twice",
     C(R"(, "digital_inputs": [{"port": 1, "type": "constant", "value": 1}, {"port": 1, "type": "constant", "value": 2}])"),
     "cards[0].digital_inputs[1].port: digital port 1 is already wired to "
     "cards[0].digital_inputs[0]"},
    {"pattern change time",
     C(R"(, "digital_inputs": [{"port": 0, "type": "pattern", "changes": [{"at_s": -1, "value": 1}]}])"),
     "cards[0].digital_inputs[0].changes[0].at_s: expected a time of 0 s or later"},
};

#undef C

// Runs the whole table in one test. A wrong message is reported and the loop goes on, but a faulty
// file that parses ends the test at once, because reading error() from a successful result would
// make no sense.
TEST(ScenarioJsonTest, ExplainsEveryBadFileByItsPath) {
  for (const BadCase& c : kBadCases) {
    ScenarioResult<Scenario> parsed = ParseScenario(c.json);
    ASSERT_FALSE(parsed.ok()) << c.what;
    const std::string error = parsed.error().ToString();
    // Only the start of this one message is compared, because the text after it describes the
    // syntax error in detail. The row is recognised by its expected text, so that text must be the
    // same here and in the table.
    if (std::string(c.error) == "not valid JSON: ") {
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // error begins with the expected text.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
  }
}

// Nesting far beyond the limit must give an ordinary error and not exhaust the stack. The text is
// 10000 sums deep, while the reader allows 16.
TEST(ScenarioJsonTest, RefusesSumsNestedWithoutEnd) {
  std::string deep =
      R"({"cards": [{"device": 0, "board": 109, "base": 768, "signals": [{"channel": 0, )";
  std::string close;
  // Each pass opens a sum whose only term is left unfinished, and stores the matching "}]" for
  // later. After two passes the text ends in "type": "sum", "terms": [{"type": "sum", "terms": [{
  // and close holds "}]}]". The dc signal then completes the innermost term, close ends the sums,
  // and the last "}]}]}" ends the signal, the signals, the card, the cards and the root.
  for (int i = 0; i < 10000; ++i) {
    deep += R"("type": "sum", "terms": [{)";
    close += "}]";
  }
  deep += R"("type": "dc", "volts": 1)" + close + "}]}]}";
  ScenarioResult<Scenario> parsed = ParseScenario(deep);
  ASSERT_FALSE(parsed.ok());
  // Searches the message alone and leaves the path open, so the test does not depend on how the
  // reader spells a position that deep inside the sums.
  EXPECT_NE(parsed.error().message.find("sums nest more than 16 deep"), std::string::npos)
      << parsed.error().ToString();

  // The same limit holds for scenarios built in C++.
  Scenario s;
  AnalogSpec nested = DcSpec{1.0};
  // Each pass wraps the previous value as the single term of a new sum, so after the loop 20 sums
  // surround the 1 V source, four more than the limit of 16. Fewer than 17 passes would stay
  // within the limit.
  for (int i = 0; i < 20; ++i) nested = SumSpec{{nested}};
  s.AddCard(0, 109).Signal(0, nested);
  // ValidateScenario returns an optional error, so having a value means that the scenario was
  // refused.
  ASSERT_TRUE(ValidateScenario(s).has_value());
}

// Errors from LoadScenarioFile start with the path of the file, both when the file cannot be
// opened and when its contents are wrong. In the second case the usual path inside the scenario
// follows the file name.
TEST(ScenarioJsonTest, NamesTheFileItCouldNotUse) {
  const std::string missing = ::testing::TempDir() + "/no-such-scenario.json";
  ScenarioResult<Scenario> absent = LoadScenarioFile(missing);
  ASSERT_FALSE(absent.ok());
  // The last part is the system's own text for a missing file, so this comparison relies on the C
  // library's English wording.
  EXPECT_EQ(absent.error().ToString(),
            missing + ": cannot open the file: No such file or directory");

  const std::string path = ::testing::TempDir() + "/bad-scenario.json";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file. With a named stream still open, the loader below could read an empty file.
  std::ofstream(path) << R"({"cards": [{"device": 0, "board": "TRB-621", "base": 768, "dma": 9}]})";
  ScenarioResult<Scenario> bad = LoadScenarioFile(path);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().ToString(), path + ": cards[0].dma: expected an integer from 0 to 7");
  std::remove(path.c_str());
}

// Keeps the README honest: the first json block after the "### Example" heading is cut out and
// parsed. Renaming that heading or changing the fence breaks this test even when the example
// itself is fine.
TEST(ScenarioJsonTest, TheDocumentedExampleIsAValidScenario) {
  // TRB_SOURCE_DIR must be defined by the build as a string literal that holds the root of the
  // source tree.
  std::ifstream readme(std::string(TRB_SOURCE_DIR) + "/sim/README.md");
  ASSERT_TRUE(readme) << "sim/README.md";
  std::stringstream text;
  text << readme.rdbuf();
  const std::string doc = text.str();
  const std::size_t heading = doc.find("### Example");
  ASSERT_NE(heading, std::string::npos);
  const std::size_t begin = doc.find("```json\n", heading);
  ASSERT_NE(begin, std::string::npos);
  // The opening fence "```json\n" is 8 characters long, so begin + 8 is the first character of the
  // example and the search for the closing fence cannot find the opening one again. With begin at
  // 100 and end at 150, the substring starts at 108 and is 42 characters long.
  const std::size_t end = doc.find("```", begin + 8);
  ASSERT_NE(end, std::string::npos);
  ScenarioResult<Scenario> parsed = ParseScenario(doc.substr(begin + 8, end - begin - 8));
  ASSERT_TRUE(parsed.ok()) << parsed.error().ToString();
  // The count guards against cutting out the wrong block or only part of it, and must be changed
  // when the README's example gains or loses a card.
  EXPECT_EQ(parsed->cards.size(), 3u);
}

}  // namespace
}  // namespace sim
