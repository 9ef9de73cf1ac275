/*
 * Turns scenario JSON text into a Scenario and writes a Scenario back out as JSON. Reading
 * descends from the root through the cards to their sources, passing the path of each value along
 * so that a failure can name the exact field. The first failure throws Invalid, which unwinds the
 * nested parsers until ParseScenario returns it as an error value; a scenario that parses
 * completely then goes to ValidateScenario. LoadScenarioFile puts file reading and the file name
 * around that. The writing half uses the same key names, so a key or source type added to one half
 * has to be added to the other.
 */
#include "sim/scenario/scenario_json.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sim/scenario/validate.h"

namespace sim {

namespace {

using nlohmann::json;

// Thrown inside this file only; ParseScenario turns it into its result.
struct Invalid {
  // Built from path and message only; the file member stays empty until LoadScenarioFile fills it
  // in.
  ScenarioError error;
};

// Ends parsing at the first problem. Because it is [[noreturn]], functions such as Choice and
// Unsigned64 can end in a call to it without a return statement. Invalid does not derive from
// std::exception, so ParseScenario needs its own catch clause for it.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw Invalid{{path, message}};
}

std::string Join(std::initializer_list<const char*> words) {
  std::string out;
  for (const char* w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// An empty path stands for the root and adds no dot: Member("", "cards") gives "cards", while
// Member("cards[1]", "irq") gives "cards[1].irq".
std::string Member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// The index is zero-based, as in the array: the second card is "cards[1]".
std::string Element(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Every object may carry a "comment" for the reader of the file.
constexpr const char* kCommentKey = "comment";

// Refuses misspelled keys, which Find would otherwise treat as absent and so replace with a
// default without a word. Every optional key a parser reads must therefore also be in its allowed
// list. json keeps its keys sorted, so of several unknown keys the alphabetically first is
// reported, not the first in the text.
void CheckKeys(const json& object, const std::string& path,
               std::initializer_list<const char*> allowed) {
  // Iterating works on arrays and scalars too, so the type has to be settled before the loop asks
  // for it.key(), which throws for anything but an object.
  if (!object.is_object()) Fail(path, "expected an object");
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == kCommentKey) continue;
    bool known = false;
    for (const char* key : allowed) known = known || it.key() == key;
    if (!known) Fail(Member(path, it.key()), "unknown key; expected one of " + Join(allowed));
  }
}

// Returns null only when the key is absent. A key present with the JSON value null gives a
// non-null pointer, so "irq": null is refused by Integer rather than taken as left out. The
// pointer refers into the parsed document and lives no longer than it.
const json* Find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The error names the missing key, not its parent: a first card without a base reports
// "cards[0].base: missing".
const json& Require(const json& object, const std::string& path, const char* key) {
  const json* value = Find(object, key);
  if (value == nullptr) Fail(Member(path, key), "missing");
  return *value;
}

// Accepts integers as well as decimals. Only finiteness is checked here; a negative or zero value
// passes.
double Number(const json& value, const std::string& path) {
  if (!value.is_number()) Fail(path, "expected a number");
  const double d = value.get<double>();
  if (!std::isfinite(d)) Fail(path, "expected a finite number");
  return d;
}

// An integer as a JSON number or a string ("0x300", "768"), within bounds.
long long Integer(const json& value, const std::string& path, long long low, long long high) {
  // Built up front because each way of failing below reports the same range.
  const std::string expected =
      "expected an integer from " + std::to_string(low) + " to " + std::to_string(high);
  long long n = 0;
  // This branch must come before is_number_integer, which is also true for unsigned values. A
  // number above the long long range would wrap to a negative one if converted first, so it is
  // compared with high while still unsigned. That cast relies on high not being negative.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(high)) Fail(path, expected);
    n = static_cast<long long>(u);
  } else if (value.is_number_integer()) {
    n = value.get<long long>();
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // strtoll sets errno when the number overflows but does not clear it on success, so a value
    // left by an earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x300" is 768 and "768" is decimal, but a leading
    // zero means octal, so "010" is 8.
    n = std::strtoll(text.c_str(), &end, 0);
    // The end pointer must have reached the terminator, otherwise "12abc" would be read as 12. The
    // empty string needs its own test because strtoll stops at its terminator and returns 0.
    if (text.empty() || end == nullptr || *end != '\0' || errno != 0) Fail(path, expected);
  } else {
    // Floating-point numbers end up here too, so 3.0 is refused even though its value is whole.
    Fail(path, expected);
  }
  // Checks both bounds for all three forms; the unsigned branch has tested only the upper one.
  // Callers depend on this when they narrow the result with a static_cast.
  if (n < low || n > high) Fail(path, expected);
  return n;
}

// Kept apart from Integer because the upper half of the 64-bit range does not fit in a long long.
// Seeds and pulse counts come through here, as numbers or as strings such as "0xFF", which gives
// 255.
std::uint64_t Unsigned64(const json& value, const std::string& path) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<long long>() >= 0) {
    return static_cast<std::uint64_t>(value.get<long long>());
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the result, so "-1" would become
    // 18446744073709551615 without the test of the first character.
    if (!text.empty() && text[0] != '-' && end != nullptr && *end == '\0' && errno == 0) return n;
  }
  Fail(path, "expected a non-negative integer");
}

// Hands back its argument, so that a caller can check and bind in one expression or call it for
// the check alone.
const json& Array(const json& value, const std::string& path) {
  if (!value.is_array()) Fail(path, "expected an array");
  return value;
}

// Index of `value` among the words, or a failure naming them.
std::size_t Choice(const json& value, const std::string& path,
                   std::initializer_list<const char*> words) {
  // A value that is not a string skips the search and gets the same message as an unknown word.
  // The returned position is what callers switch on, so the order of the words is part of their
  // logic.
  if (value.is_string()) {
    std::size_t i = 0;
    for (const char* w : words) {
      if (value.get_ref<const std::string&>() == w) return i;
      ++i;
    }
  }
  Fail(path, "expected one of " + Join(words));
}

// The fallback applies only when the key is absent; a value of the wrong type is still an error.
double OptionalNumber(const json& object, const std::string& path, const char* key,
                      double fallback) {
  const json* value = Find(object, key);
  return value != nullptr ? Number(*value, Member(path, key)) : fallback;
}

// --- Analog sources ---------------------------------------------------------

#define TRB_ANALOG_TYPES \
  "dc", "sine", "square", "ramp", "noise", "thermocouple", "analog_output", "sum", "staircase"

// A string that ParseThermocoupleType does not know and a value that is not a string fail with the
// same message.
ThermocoupleType ParseThermocoupleLetter(const json& value, const std::string& path) {
  if (value.is_string()) {
    if (auto type = ParseThermocoupleType(value.get_ref<const std::string&>())) return *type;
  }
  Fail(path, "expected one of J, K, S, T, B, R, E, N");
}

// `position_key` is "channel", "input" or null (sum terms), allowed besides the
// source's own keys; the caller reads it.
AnalogSpec ParseAnalog(const json& object, const std::string& path, const char* position_key,
                       int depth = 0) {
  // find() reports "not found" on anything but an object, so without this check an array would be
  // reported as lacking a "type".
  if (!object.is_object()) Fail(path, "expected an object");
  // The index follows TRB_ANALOG_TYPES and selects the case below: "dc" is 0, "sum" is 7 and
  // "staircase" is 8. Inserting a word in the middle of the list shifts the cases after it;
  // appending one needs a new case, or it would be parsed as a sum by the default branch.
  const std::size_t type =
      Choice(Require(object, path, "type"), Member(path, "type"), {TRB_ANALOG_TYPES});
  // CheckKeys compares every allowed entry with a std::string, which must not be done with a null
  // pointer. Repeating "type" fills the slot without allowing a further key.
  const char* p = position_key != nullptr ? position_key : "type";
  auto at = [&](const char* key) { return Member(path, key); };
  switch (type) {
    case 0: {
      CheckKeys(object, path, {p, "type", "volts"});
      return DcSpec{Number(Require(object, path, "volts"), at("volts"))};
    }
    case 1: {
      CheckKeys(object, path, {p, "type", "amplitude", "frequency_hz", "offset", "phase_deg"});
      SineSpec s;
      s.amplitude = Number(Require(object, path, "amplitude"), at("amplitude"));
      s.frequency_hz = Number(Require(object, path, "frequency_hz"), at("frequency_hz"));
      s.offset = OptionalNumber(object, path, "offset", 0.0);
      s.phase_deg = OptionalNumber(object, path, "phase_deg", 0.0);
      return s;
    }
    case 2: {
      CheckKeys(object, path,
                {p, "type", "amplitude", "frequency_hz", "offset", "duty", "phase_deg"});
      SquareSpec s;
      s.amplitude = Number(Require(object, path, "amplitude"), at("amplitude"));
      s.frequency_hz = Number(Require(object, path, "frequency_hz"), at("frequency_hz"));
      s.offset = OptionalNumber(object, path, "offset", 0.0);
      // Half of each period when the file gives no duty.
      s.duty = OptionalNumber(object, path, "duty", 0.5);
      s.phase_deg = OptionalNumber(object, path, "phase_deg", 0.0);
      return s;
    }
    case 3: {
      CheckKeys(object, path, {p, "type", "low", "high", "frequency_hz", "phase_deg"});
      RampSpec s;
      s.low = Number(Require(object, path, "low"), at("low"));
      s.high = Number(Require(object, path, "high"), at("high"));
      s.frequency_hz = Number(Require(object, path, "frequency_hz"), at("frequency_hz"));
      s.phase_deg = OptionalNumber(object, path, "phase_deg", 0.0);
      return s;
    }
    case 4: {
      CheckKeys(object, path, {p, "type", "rms", "offset", "seed"});
      NoiseSpec s;
      s.rms = Number(Require(object, path, "rms"), at("rms"));
      s.offset = OptionalNumber(object, path, "offset", 0.0);
      // The seed stays unset when absent, and AnalogToJson then leaves the key out again, so given
      // and omitted seeds remain distinguishable.
      if (const json* seed = Find(object, "seed")) s.seed = Unsigned64(*seed, at("seed"));
      return s;
    }
    case 5: {
      CheckKeys(object, path, {p, "type", "thermocouple", "celsius", "cold_junction_c"});
      ThermocoupleSpec s;
      s.type = ParseThermocoupleLetter(Require(object, path, "thermocouple"), at("thermocouple"));
      s.celsius = Number(Require(object, path, "celsius"), at("celsius"));
      if (const json* cj = Find(object, "cold_junction_c")) {
        s.cold_junction_celsius = Number(*cj, at("cold_junction_c"));
      }
      return s;
    }
    case 6: {
      CheckKeys(object, path, {p, "type", "from_device", "from_channel"});
      AnalogOutputSpec s;
      // The bound 0xFFFFFFFF is the largest std::uint32_t, so the cast cannot lose bits.
      s.from_device = static_cast<std::uint32_t>(
          Integer(Require(object, path, "from_device"), at("from_device"), 0, 0xFFFFFFFFll));
      if (const json* ch = Find(object, "from_channel")) {
        s.from_channel = static_cast<int>(Integer(*ch, at("from_channel"), 0, 1));
      }
      return s;
    }
    case 8: {
      CheckKeys(object, path, {p, "type", "low", "step", "rate_hz", "steps"});
      StaircaseSpec s;
      s.low = Number(Require(object, path, "low"), at("low"));
      s.step = Number(Require(object, path, "step"), at("step"));
      s.rate_hz = Number(Require(object, path, "rate_hz"), at("rate_hz"));
      s.steps = static_cast<std::uint32_t>(
          Integer(Require(object, path, "steps"), at("steps"), 1, 0xFFFFFFFFll));
      return s;
    }
    // Reached for "sum", index 7, the one word without a case label of its own.
    default: {
      CheckKeys(object, path, {p, "type", "terms"});
      // Limits recursion, which the depth of the input would otherwise control. The outermost sum
      // has depth 0, so with a limit of 2 a sum within a sum passes and a third level fails. Other
      // sources are not tested and may still be terms of the deepest permitted sum.
      if (depth >= kMaxSumNesting) {
        Fail(at("terms"), "sums nest more than " + std::to_string(kMaxSumNesting) + " deep");
      }
      SumSpec s;
      const json& terms = Array(Require(object, path, "terms"), at("terms"));
      for (std::size_t i = 0; i < terms.size(); ++i) {
        // Terms have no position of their own, hence the null key: a "channel" inside a term is
        // reported as unknown. The path grows with the nesting, as in
        // "cards[0].signals[2].terms[1]".
        s.terms.push_back(ParseAnalog(terms[i], Element(at("terms"), i), nullptr, depth + 1));
      }
      return s;
    }
  }
}

// --- Cards ---------------------------------------------------------------------

ExpansionBoardSpec ParseBoard(const json& object, const std::string& path) {
  CheckKeys(object, path,
            {"type", "channel", "gain", "boards", "cold_junction_c", "cjc_channel", "inputs"});
  ExpansionBoardSpec board;
  // The model is looked up before the other fields because it decides whether "channel" is
  // required and how large "boards" and "input" may be.
  const json& type = Require(object, path, "type");
  const KsbModel* model = nullptr;
  if (type.is_string()) model = FindKsbModel(type.get_ref<const std::string&>());
  if (model == nullptr) {
    Fail(Member(path, "type"),
         "expected one of KSB-510, KSB-520, KSB-530, KSB-540, KSB-550/551, KSB-560");
  }
  board.type = model->type;
  // A multiplexing model must say which A/D channel it occupies. For the others the key may be
  // left out, and if present only 0 is accepted.
  if (model->multiplexing) {
    board.channel = static_cast<int>(
        Integer(Require(object, path, "channel"), Member(path, "channel"), 0, kMaxAdChannels - 1));
  } else if (const json* ch = Find(object, "channel")) {
    board.channel = static_cast<int>(Integer(*ch, Member(path, "channel"), 0, 0));
  }
  board.gain = OptionalNumber(object, path, "gain", 1.0);
  if (const json* n = Find(object, "boards")) {
    board.boards = static_cast<int>(Integer(*n, Member(path, "boards"), 1, model->max_boards));
  }
  board.cold_junction_celsius = OptionalNumber(object, path, "cold_junction_c", 25.0);
  if (const json* cjc = Find(object, "cjc_channel")) {
    board.cjc_channel =
        static_cast<int>(Integer(*cjc, Member(path, "cjc_channel"), 0, kMaxAdChannels - 1));
  }
  if (const json* inputs = Find(object, "inputs")) {
    const std::string at = Member(path, "inputs");
    Array(*inputs, at);
    for (std::size_t i = 0; i < inputs->size(); ++i) {
      const json& in = (*inputs)[i];
      const std::string in_at = Element(at, i);
      // Needed before Require for the same reason as in ParseAnalog; the keys of the entry are
      // checked later, inside ParseAnalog.
      if (!in.is_object()) Fail(in_at, "expected an object");
      BoardInputSpec spec;
      // Inputs are numbered through all boards of the model's largest set, 16 to a board: a
      // max_boards of 2 allows 0 to 31. The limit uses max_boards and not the "boards" value of
      // this entry.
      spec.input = static_cast<int>(Integer(Require(in, in_at, "input"), Member(in_at, "input"), 0,
                                            16 * model->max_boards - 1));
      // Position and signal share one JSON object, so ParseAnalog gets the whole entry and is told
      // to tolerate "input".
      spec.signal = ParseAnalog(in, in_at, "input");
      board.inputs.push_back(std::move(spec));
    }
  }
  return board;
}

PulseTrainSpec ParseCounter(const json& object, const std::string& path) {
  CheckKeys(object, path, {"counter", "frequency_hz", "start_s", "count"});
  PulseTrainSpec train;
  train.counter = static_cast<int>(
      Integer(Require(object, path, "counter"), Member(path, "counter"), 0, kMaxCounters - 1));
  train.frequency_hz = Number(Require(object, path, "frequency_hz"), Member(path, "frequency_hz"));
  train.start_s = OptionalNumber(object, path, "start_s", 0.0);
  // Without the key the count stays unset, which differs from a count of 0; CardToJson keeps the
  // two apart.
  if (const json* count = Find(object, "count")) {
    train.count = Unsigned64(*count, Member(path, "count"));
  }
  return train;
}

std::uint8_t Byte(const json& value, const std::string& path) {
  return static_cast<std::uint8_t>(Integer(value, path, 0, 255));
}

DigitalInputSpec ParseDigital(const json& object, const std::string& path) {
  if (!object.is_object()) Fail(path, "expected an object");
  const std::size_t type = Choice(Require(object, path, "type"), Member(path, "type"),
                                  {"constant", "pattern", "digital_output"});
  DigitalInputSpec input;
  // Called in each case after CheckKeys, so an unknown key is reported ahead of a missing or
  // invalid port.
  auto port = [&] {
    return static_cast<int>(
        Integer(Require(object, path, "port"), Member(path, "port"), 0, kMaxDigitalPorts - 1));
  };
  switch (type) {
    case 0: {
      CheckKeys(object, path, {"port", "type", "value"});
      input.port = port();
      // A constant is stored as a pattern with an initial value and no changes; CardToJson
      // recognises that shape and writes "constant" again.
      DigitalPatternSpec pattern;
      pattern.initial = Byte(Require(object, path, "value"), Member(path, "value"));
      input.source = pattern;
      break;
    }
    case 1: {
      CheckKeys(object, path, {"port", "type", "initial", "changes", "repeat_s"});
      input.port = port();
      DigitalPatternSpec pattern;
      if (const json* initial = Find(object, "initial")) {
        pattern.initial = Byte(*initial, Member(path, "initial"));
      }
      if (const json* changes = Find(object, "changes")) {
        const std::string at = Member(path, "changes");
        Array(*changes, at);
        // Changes are kept in file order; nothing here sorts them or compares their times.
        for (std::size_t i = 0; i < changes->size(); ++i) {
          const std::string c_at = Element(at, i);
          const json& c = (*changes)[i];
          CheckKeys(c, c_at, {"at_s", "value"});
          DigitalChangeSpec change;
          change.at_s = Number(Require(c, c_at, "at_s"), Member(c_at, "at_s"));
          change.value = Byte(Require(c, c_at, "value"), Member(c_at, "value"));
          pattern.changes.push_back(change);
        }
      }
      pattern.repeat_s = OptionalNumber(object, path, "repeat_s", 0.0);
      input.source = std::move(pattern);
      break;
    }
    default: {
      CheckKeys(object, path, {"port", "type", "from_device", "from_port"});
      input.port = port();
      DigitalOutputSpec loop;
      loop.from_device = static_cast<std::uint32_t>(Integer(
          Require(object, path, "from_device"), Member(path, "from_device"), 0, 0xFFFFFFFFll));
      if (const json* p = Find(object, "from_port")) {
        loop.from_port =
            static_cast<int>(Integer(*p, Member(path, "from_port"), 0, kMaxDigitalPorts - 1));
      }
      input.source = loop;
      break;
    }
  }
  return input;
}

// Accepts a model name or a number from 0 to 0xFFFFFFFF. A number above the long long range turns
// negative in the conversion and fails the >= 0 test. A numeric string such as "5" is looked up as
// a model name, not converted.
std::uint32_t ParseBoardId(const json& value, const std::string& path) {
  if (value.is_string()) {
    if (auto id = BoardIdForModel(value.get_ref<const std::string&>())) return *id;
  } else if (value.is_number_integer() && value.get<long long>() >= 0 &&
             value.get<long long>() <= 0xFFFFFFFFll) {
    // Unknown IDs are reported by the validator, with the list of known ones.
    return static_cast<std::uint32_t>(value.get<long long>());
  }
  Fail(path, "expected a board ID or one of " + BoardModelNames());
}

// Runs parse on each element with that element's path, in file order. An absent key counts as an
// empty list, while a key holding anything but an array is an error.
template <typename Parse>
void ParseList(const json& card, const std::string& path, const char* key, Parse parse) {
  const json* list = Find(card, key);
  if (list == nullptr) return;
  const std::string at = Member(path, key);
  Array(*list, at);
  for (std::size_t i = 0; i < list->size(); ++i) parse((*list)[i], Element(at, i));
}

bool Boolean(const json& value, const std::string& path) {
  if (!value.is_boolean()) Fail(path, "expected true or false");
  return value.get<bool>();
}

// The jumpers of one analog output channel.
void ParseAnalogOutput(const json& object, const std::string& path, CardSpec& card,
                       std::set<int>& seen) {
  CheckKeys(object, path, {"channel", "reference", "high", "low", "current_loop"});
  const int outputs = AnalogOutputCount(card.board_id);
  if (outputs == 0) {
    Fail(path, std::string("the ") + BoardModelName(card.board_id) + " has no analog outputs");
  }
  // The upper bound keeps the index into the jumper array within the outputs this board has: with
  // two outputs, 0 and 1 are accepted.
  const int channel = static_cast<int>(
      Integer(Require(object, path, "channel"), Member(path, "channel"), 0, outputs - 1));
  // A second entry for the same channel would overwrite jumpers set by the first, so it is
  // refused. The set belongs to the caller and must last for the whole list of one card.
  if (!seen.insert(channel).second) {
    Fail(Member(path, "channel"),
         "analog output " + std::to_string(channel) + " is already declared");
  }
  AoJumpers& ao = card.jumpers.ao[static_cast<std::size_t>(channel)];
  if (const json* ref = Find(object, "reference")) {
    ao.external_reference = Choice(*ref, Member(path, "reference"), {"internal", "external"}) == 1;
  }
  // The fallback is the value already in the card, so an omitted key leaves the jumper at its
  // default.
  ao.high = OptionalNumber(object, path, "high", ao.high);
  ao.low = OptionalNumber(object, path, "low", ao.low);
  if (const json* loop = Find(object, "current_loop")) {
    ao.current_loop = Boolean(*loop, Member(path, "current_loop"));
  }
}

// Reads the same fields as ParseCounter except "counter", which is an unknown key here; the
// train's counter member keeps its default.
PulseTrainSpec ParseTrigger(const json& object, const std::string& path) {
  CheckKeys(object, path, {"frequency_hz", "start_s", "count"});
  PulseTrainSpec train;
  train.frequency_hz = Number(Require(object, path, "frequency_hz"), Member(path, "frequency_hz"));
  train.start_s = OptionalNumber(object, path, "start_s", 0.0);
  if (const json* count = Find(object, "count")) {
    train.count = Unsigned64(*count, Member(path, "count"));
  }
  return train;
}

// Fields are read in a fixed order and the first bad one ends parsing, so a card with several
// mistakes reports one at a time. Absent optional keys leave the defaults of CardSpec in place.
CardSpec ParseCard(const json& object, const std::string& path) {
  CheckKeys(object, path,
            {"device", "board", "base", "irq", "irq2", "dma", "pacer_clock_mhz", "differential",
             "sync_ao", "analog_outputs", "signals", "expansion_boards", "counters",
             "external_trigger", "digital_inputs"});
  CardSpec card;
  card.device = static_cast<std::uint32_t>(
      Integer(Require(object, path, "device"), Member(path, "device"), 0, 0xFFFFFFFFll));
  // Must be read before "analog_outputs", because ParseAnalogOutput takes the number of channels
  // from card.board_id.
  card.board_id = ParseBoardId(Require(object, path, "board"), Member(path, "board"));
  card.jumpers.base = static_cast<std::uint16_t>(
      Integer(Require(object, path, "base"), Member(path, "base"), 0, 0xFFFF));
  if (const json* v = Find(object, "irq")) {
    card.jumpers.irq = static_cast<int>(Integer(*v, Member(path, "irq"), 0, 15));
  }
  if (const json* v = Find(object, "irq2")) {
    card.jumpers.irq2 = static_cast<int>(Integer(*v, Member(path, "irq2"), 0, 15));
  }
  if (const json* v = Find(object, "dma")) {
    card.jumpers.dma = static_cast<int>(Integer(*v, Member(path, "dma"), 0, 7));
  }
  if (const json* v = Find(object, "pacer_clock_mhz")) {
    card.jumpers.pacer_clock_mhz =
        static_cast<int>(Integer(*v, Member(path, "pacer_clock_mhz"), 1, 10));
  }
  if (const json* v = Find(object, "differential")) {
    card.jumpers.differential = Boolean(*v, Member(path, "differential"));
  }
  if (const json* v = Find(object, "sync_ao")) {
    card.jumpers.sync_ao = Boolean(*v, Member(path, "sync_ao"));
  }
  // Created anew for each card, so two cards may both declare output 0.
  std::set<int> outputs_seen;
  ParseList(object, path, "analog_outputs", [&](const json& o, const std::string& at) {
    ParseAnalogOutput(o, at, card, outputs_seen);
  });
  ParseList(object, path, "signals", [&](const json& s, const std::string& at) {
    // Checked here because "channel" is read before ParseAnalog makes its own check.
    if (!s.is_object()) Fail(at, "expected an object");
    AnalogInputSpec input;
    input.channel = static_cast<int>(
        Integer(Require(s, at, "channel"), Member(at, "channel"), 0, kMaxAdChannels - 1));
    input.signal = ParseAnalog(s, at, "channel");
    card.signals.push_back(std::move(input));
  });
  ParseList(object, path, "expansion_boards", [&](const json& b, const std::string& at) {
    card.expansion_boards.push_back(ParseBoard(b, at));
  });
  ParseList(object, path, "counters", [&](const json& c, const std::string& at) {
    card.counters.push_back(ParseCounter(c, at));
  });
  if (const json* trigger = Find(object, "external_trigger")) {
    card.external_trigger = ParseTrigger(*trigger, Member(path, "external_trigger"));
  }
  ParseList(object, path, "digital_inputs", [&](const json& d, const std::string& at) {
    card.digital_inputs.push_back(ParseDigital(d, at));
  });
  return card;
}

Scenario ParseRoot(const json& root) {
  // The root has the empty path, so messages about its members start directly with "cards" or
  // "noise_seed".
  CheckKeys(root, "", {"noise_seed", "cards"});
  Scenario scenario;
  if (const json* seed = Find(root, "noise_seed")) {
    scenario.noise_seed = Unsigned64(*seed, "noise_seed");
  }
  const json& cards = Array(Require(root, "", "cards"), "cards");
  for (std::size_t i = 0; i < cards.size(); ++i) {
    scenario.cards.push_back(ParseCard(cards[i], Element("cards", i)));
  }
  return scenario;
}

// --- Writing ---------------------------------------------------------------------

// Keys in the order a reader expects them, not sorted.
using nlohmann::ordered_json;

// Returns the source without its position; callers put "channel" or "input" in front. Optional
// members are written only when set, while those with a default are always written out, so a
// parsed file that omitted "offset" gets it explicitly.
ordered_json AnalogToJson(const AnalogSpec& spec) {
  ordered_json out = ordered_json::object();
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, DcSpec>) {
          out["type"] = "dc";
          out["volts"] = s.volts;
        } else if constexpr (std::is_same_v<T, SineSpec>) {
          out["type"] = "sine";
          out["amplitude"] = s.amplitude;
          out["frequency_hz"] = s.frequency_hz;
          out["offset"] = s.offset;
          out["phase_deg"] = s.phase_deg;
        } else if constexpr (std::is_same_v<T, SquareSpec>) {
          out["type"] = "square";
          out["amplitude"] = s.amplitude;
          out["frequency_hz"] = s.frequency_hz;
          out["offset"] = s.offset;
          out["duty"] = s.duty;
          out["phase_deg"] = s.phase_deg;
        } else if constexpr (std::is_same_v<T, RampSpec>) {
          out["type"] = "ramp";
          out["low"] = s.low;
          out["high"] = s.high;
          out["frequency_hz"] = s.frequency_hz;
          out["phase_deg"] = s.phase_deg;
        } else if constexpr (std::is_same_v<T, NoiseSpec>) {
          out["type"] = "noise";
          out["rms"] = s.rms;
          out["offset"] = s.offset;
          if (s.seed) out["seed"] = *s.seed;
        } else if constexpr (std::is_same_v<T, ThermocoupleSpec>) {
          out["type"] = "thermocouple";
          out["thermocouple"] = ThermocoupleTypeName(s.type);
          out["celsius"] = s.celsius;
          if (s.cold_junction_celsius) out["cold_junction_c"] = *s.cold_junction_celsius;
        } else if constexpr (std::is_same_v<T, AnalogOutputSpec>) {
          out["type"] = "analog_output";
          out["from_device"] = s.from_device;
          out["from_channel"] = s.from_channel;
        } else if constexpr (std::is_same_v<T, StaircaseSpec>) {
          out["type"] = "staircase";
          out["low"] = s.low;
          out["step"] = s.step;
          out["rate_hz"] = s.rate_hz;
          out["steps"] = s.steps;
        } else {
          // The last branch takes whatever is left and uses s.terms, so a new source type without
          // a branch of its own fails to compile here unless it has such a member.
          out["type"] = "sum";
          ordered_json terms = ordered_json::array();
          // Recurses, since a term may itself be a sum; the file order of the terms is kept.
          for (const AnalogSpec& term : s.terms) terms.push_back(AnalogToJson(term));
          out["terms"] = std::move(terms);
        }
      },
      spec.source);
  return out;
}

// Written as a string because JSON has no hexadecimal numbers; Integer reads it back through base
// 0. The longest result, "0xFFFF", takes 7 bytes with its terminator and fits the buffer.
std::string HexBase(std::uint16_t base) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", base);
  return text;
}

ordered_json CardToJson(const CardSpec& card) {
  ordered_json out = ordered_json::object();
  out["device"] = card.device;
  // A board without a known name is written as its number, a form ParseBoardId also accepts.
  if (const char* model = BoardModelName(card.board_id)) {
    out["board"] = model;
  } else {
    out["board"] = card.board_id;
  }
  out["base"] = HexBase(card.jumpers.base);
  out["irq"] = card.jumpers.irq;
  if (card.jumpers.irq2 != 0) out["irq2"] = card.jumpers.irq2;
  out["dma"] = card.jumpers.dma;
  out["pacer_clock_mhz"] = card.jumpers.pacer_clock_mhz;
  if (card.jumpers.differential) out["differential"] = true;
  if (card.jumpers.sync_ao) out["sync_ao"] = true;
  if (const int outputs = AnalogOutputCount(card.board_id); outputs > 0) {
    ordered_json list = ordered_json::array();
    // Every output of the board is written, including those the source file did not declare, so
    // the jumper values in effect are visible.
    for (int ch = 0; ch < outputs; ++ch) {
      const AoJumpers& ao = card.jumpers.ao[static_cast<std::size_t>(ch)];
      ordered_json entry = {{"channel", ch},
                            {"reference", ao.external_reference ? "external" : "internal"},
                            {"high", ao.high},
                            {"low", ao.low}};
      if (ao.current_loop) entry["current_loop"] = true;
      list.push_back(std::move(entry));
    }
    out["analog_outputs"] = std::move(list);
  }
  if (!card.signals.empty()) {
    ordered_json list = ordered_json::array();
    for (const AnalogInputSpec& s : card.signals) {
      ordered_json entry = {{"channel", s.channel}};
      // update() adds the source's keys after the existing one. ordered_json keeps insertion
      // order, so each entry starts with its channel.
      entry.update(AnalogToJson(s.signal));
      list.push_back(std::move(entry));
    }
    out["signals"] = std::move(list);
  }
  if (!card.expansion_boards.empty()) {
    ordered_json list = ordered_json::array();
    for (const ExpansionBoardSpec& b : card.expansion_boards) {
      // Looks the model up by its numeric type here, whereas ParseBoard looks it up by name.
      const KsbModel* model = FindKsbModel(static_cast<std::uint32_t>(b.type));
      ordered_json entry = ordered_json::object();
      entry["type"] = model != nullptr ? model->name : "?";
      // A model that does not multiplex needs no channel, so the key is left out, which ParseBoard
      // permits.
      if (model == nullptr || model->multiplexing) entry["channel"] = b.channel;
      entry["gain"] = b.gain;
      entry["boards"] = b.boards;
      entry["cold_junction_c"] = b.cold_junction_celsius;
      if (b.cjc_channel) entry["cjc_channel"] = *b.cjc_channel;
      ordered_json inputs = ordered_json::array();
      for (const BoardInputSpec& in : b.inputs) {
        ordered_json e = {{"input", in.input}};
        e.update(AnalogToJson(in.signal));
        inputs.push_back(std::move(e));
      }
      entry["inputs"] = std::move(inputs);
      list.push_back(std::move(entry));
    }
    out["expansion_boards"] = std::move(list);
  }
  if (!card.counters.empty()) {
    ordered_json list = ordered_json::array();
    for (const PulseTrainSpec& c : card.counters) {
      ordered_json entry = {
          {"counter", c.counter}, {"frequency_hz", c.frequency_hz}, {"start_s", c.start_s}};
      if (c.count) entry["count"] = *c.count;
      list.push_back(std::move(entry));
    }
    out["counters"] = std::move(list);
  }
  if (card.external_trigger) {
    ordered_json trigger = {{"frequency_hz", card.external_trigger->frequency_hz},
                            {"start_s", card.external_trigger->start_s}};
    if (card.external_trigger->count) trigger["count"] = *card.external_trigger->count;
    out["external_trigger"] = std::move(trigger);
  }
  if (!card.digital_inputs.empty()) {
    ordered_json list = ordered_json::array();
    for (const DigitalInputSpec& d : card.digital_inputs) {
      ordered_json entry = {{"port", d.port}};
      if (const auto* p = std::get_if<DigitalPatternSpec>(&d.source)) {
        // Both conditions matter: a pattern with a repeat time but no changes is written as
        // "pattern", since "constant" has no key for repeat_s and the value would be lost.
        if (p->changes.empty() && p->repeat_s == 0.0) {
          entry["type"] = "constant";
          entry["value"] = p->initial;
        } else {
          entry["type"] = "pattern";
          entry["initial"] = p->initial;
          ordered_json changes = ordered_json::array();
          for (const DigitalChangeSpec& c : p->changes) {
            changes.push_back({{"at_s", c.at_s}, {"value", c.value}});
          }
          entry["changes"] = std::move(changes);
          entry["repeat_s"] = p->repeat_s;
        }
      } else {
        // Relies on the source being one of two kinds; std::get throws if the variant ever holds a
        // third.
        const auto& loop = std::get<DigitalOutputSpec>(d.source);
        entry["type"] = "digital_output";
        entry["from_device"] = loop.from_device;
        entry["from_port"] = loop.from_port;
      }
      list.push_back(std::move(entry));
    }
    out["digital_inputs"] = std::move(list);
  }
  return out;
}

}  // namespace

// Works in two stages with separate messages: text that is not JSON fails in the first, and JSON
// that does not describe a scenario fails in the second. Both return errors with an empty file
// member, as the text may not have come from a file.
ScenarioResult<Scenario> ParseScenario(std::string_view json_text) {
  json root;
  try {
    root = json::parse(json_text.begin(), json_text.end());
  } catch (const json::exception& e) {
    // e.what() is "[json.exception.parse_error.101] parse error at line 3, ..."
    std::string what = e.what();
    // The prefix is cut only if the text really starts with it; any other message is kept whole.
    // The 2 skips the bracket and the space after it.
    if (auto close = what.find("] ");
        what.rfind("[json.exception", 0) == 0 && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return ScenarioError{"", "not valid JSON: " + what};
  }
  try {
    Scenario scenario = ParseRoot(root);
    // Runs once the whole scenario is built, so the validator can compare cards with one another
    // and check limits the parsers leave open, such as unknown board IDs.
    if (auto error = ValidateScenario(scenario)) return *error;
    return scenario;
  } catch (const Invalid& invalid) {
    return invalid.error;
  } catch (const std::exception& e) {
    // A value nlohmann refused to convert: reported, never fatal.
    return ScenarioError{"", std::string("unreadable scenario: ") + e.what()};
  }
}

// Reads the whole file into memory and leaves everything else to ParseScenario. An empty file
// opens normally and is then reported as invalid JSON.
ScenarioResult<Scenario> LoadScenarioFile(const std::string& path) {
  // Binary mode passes the bytes on as they are, without newline translation on platforms that do
  // it.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return ScenarioError{"", std::string("cannot open the file: ") + std::strerror(errno), path};
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return ScenarioError{"", "cannot read the file", path};
  ScenarioResult<Scenario> result = ParseScenario(text.str());
  if (!result.ok()) {
    // error() gives a const reference, so the error is copied to add the file name. ToString()
    // then yields, for example, "a.json: cards[0].base: missing".
    ScenarioError error = result.error();
    error.file = path;
    return error;
  }
  return result;
}

// Uses the key names ParseScenario reads, indented by two spaces and ended with a newline.
// Comments from a source file are not carried over, because parsing skips them.
std::string ScenarioToJson(const Scenario& scenario) {
  ordered_json root = ordered_json::object();
  root["noise_seed"] = scenario.noise_seed;
  ordered_json cards = ordered_json::array();
  for (const CardSpec& card : scenario.cards) cards.push_back(CardToJson(card));
  root["cards"] = std::move(cards);
  return root.dump(2) + "\n";
}

}  // namespace sim
