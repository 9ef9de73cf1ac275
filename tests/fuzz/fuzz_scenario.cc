// Scenario files, as a user writes them for trbdaq or a test. Parsing must
// never crash, throw or hang. A scenario it accepts must:
//  - write back (ScenarioToJson) to a text that parses to the same scenario,
//    whose text is the same again;
//  - build into a machine (validation has already said it is sound, so the
//    only refusal left is a card on ports another card holds);
//  - run: every port of every card read, time moved on, read again, without
//    a sanitizer report and in bounded time (sources are computed on demand,
//    so a very fast sine or pulse train costs no more than a slow one).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/controllers/motherboard.h"
#include "sim/machine.h"
#include "sim/scenario/build_machine.h"
#include "sim/scenario/scenario_json.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "scenario: %s\n--- text ---\n%s\n", what.c_str(), text.c_str());
  std::abort();
}

// Reads every port of every card once.
void ReadAllPorts(sim::Machine& machine) {
  for (const auto& card : machine.cards()) {
    const std::uint16_t base = card->jumpers().base;
    for (std::uint16_t offset = 0; offset < card->io_port_count(); ++offset) {
      machine.bus().InByte(static_cast<std::uint16_t>(base + offset));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::ScenarioResult<sim::Scenario> parsed = sim::ParseScenario(text);
  if (!parsed.ok()) {
    if (parsed.error().message.empty()) Fail("a refusal without a message", std::string(text));
    return 0;
  }

  const std::string json = sim::ScenarioToJson(parsed.value());
  sim::ScenarioResult<sim::Scenario> again = sim::ParseScenario(json);
  if (!again.ok()) Fail("its own text does not parse: " + again.error().ToString(), json);
  const std::string json_again = sim::ScenarioToJson(again.value());
  if (json_again != json) Fail("written, parsed and written again gives another text", json_again);

  sim::Machine machine;
  sim::Motherboard board(machine);
  auto installation = sim::BuildMachine(parsed.value(), machine);
  if (!installation.ok()) return 0;  // ports taken by another card
  ReadAllPorts(machine);
  machine.clock().AdvanceBy(10 * sim::kMillisecond);
  ReadAllPorts(machine);
  machine.clock().AdvanceBy(990 * sim::kMillisecond);
  ReadAllPorts(machine);
  return 0;
}
