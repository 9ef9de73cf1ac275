// The DriverProc and 9x-request fuzz targets run every input on one machine,
// reset between inputs. An input's outcome must not depend on the inputs run
// before it: each input of a set (the targets' seeds and random bytes) runs
// once in order and once more in reverse order, after different inputs, and
// must leave the same trace both times. And nothing an input opened may
// outlive it, whether or not a later input would notice: after every input
// the process holds exactly the event, device and registry key handles and
// the memory blocks it held before the first, and the DriverProc body's
// record storage is all zero again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver_proc_input.h"
#include "platform/object_counts.h"
#include "vxd_requests_input.h"

namespace {

using Input = std::vector<std::uint8_t>;

struct Target {
  const char* name;  // its folder of seeds
  bool (*start)();
  void (*stop)();
  void (*run)(const std::uint8_t*, std::size_t, std::string*);
  bool (*clear)();  // whether the storage an input writes into is clear again, or null
};
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<Input> Inputs(const std::string& name) {
  std::vector<Input> inputs;
  const std::filesystem::path seeds = std::filesystem::path(TRB_FUZZ_CORPUS) / name;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) files.push_back(entry);
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::mt19937 random(20261214);
  for (int i = 0; i < 40; ++i) {
    Input input(std::uniform_int_distribution<std::size_t>(16, 3000)(random));
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    inputs.push_back(std::move(input));
  }
  return inputs;
}

std::string HeldObjects() {
  const platform::ObjectCounts held = platform::CountObjects();
  return "events " + std::to_string(held.event_handles) + ", devices " +
         std::to_string(held.device_handles) + ", memory blocks " +
         std::to_string(held.global_blocks) + ", registry keys " +
         std::to_string(held.registry_keys);
}

class MachineReuseTest : public testing::TestWithParam<Target> {};

TEST_P(MachineReuseTest, AnInputLeavesTheSameTraceWhateverRanBefore) {
  const Target& target = GetParam();
  const std::vector<Input> inputs = Inputs(target.name);
  ASSERT_GT(inputs.size(), 40u) << "no seeds found for " << target.name;
  ASSERT_TRUE(target.start());
  std::string held = HeldObjects();
  std::vector<std::string> first(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    target.run(inputs[i].data(), inputs[i].size(), &first[i]);
    const std::string now = HeldObjects();
    if (now != held) {  // reported once, for the input that left it
      ADD_FAILURE() << target.name << " input " << i << " (" << inputs[i].size()
                    << " bytes) left what it opened: held " << held << " before it, " << now
                    << " after";
      held = now;
    }
    if (target.clear != nullptr && !target.clear()) {
      ADD_FAILURE() << target.name << " input " << i << " (" << inputs[i].size()
                    << " bytes) left bytes where the next input's records point";
    }
  }
  for (std::size_t i = inputs.size(); i-- > 0;) {
    std::string again;
    target.run(inputs[i].data(), inputs[i].size(), &again);
    EXPECT_EQ(again, first[i]) << target.name << " input " << i << " of " << inputs.size() << " ("
                               << inputs[i].size() << " bytes)";
  }
  target.stop();
  // The traces tell inputs apart (a trace that shows nothing proves nothing).
  EXPECT_GT(std::set<std::string>(first.begin(), first.end()).size(), inputs.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, MachineReuseTest,
    testing::Values(Target{"driver_proc", trbfuzz::StartDriverProcMachine,
                           trbfuzz::StopDriverProcMachine, trbfuzz::RunDriverProcInput,
                           trbfuzz::DriverProcRegionsClear},
                    Target{"vxd_requests", trbfuzz::StartVxdRequestsMachine,
                           trbfuzz::StopVxdRequestsMachine, trbfuzz::RunVxdRequestsInput, nullptr}),
    [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
