// Software conversions through DriverProc on a machine in real time whose
// clock thread never runs (stopped: the worst a loaded host can do to it):
// every reading arrives, right, within the converter's time in status reads
// (8 us: at most 9 reads of the 2049 the library allows), because each port
// access moves the machine on by its bus cost and runs what falls due.
#include <gtest/gtest.h>

#include <algorithm>

#include "analog/simulated_fixture.h"

namespace trbtest {
namespace {

TEST_F(SimulatedAnalogTest, RealTimeConversionsNeverTimeOutWhateverTheHost) {
  Configure(0, AiSettings(kBoardTrb621));
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb621, 0x300).Signal(0, sim::DcSpec{2.5});
  auto created = CreateSystem(scenario, sim::ClockMode::kRealTime);
  ASSERT_TRUE(created.ok()) << created.error().ToString();
  system_ = std::move(created.value());
  system_->clock().Stop();
  const DeviceHandle h = Open(0);

  int worst_polls = 0;
  for (int i = 0; i < 500; ++i) {
    TraceFromHere();
    std::uint16_t reading = 0;
    ASSERT_EQ(Binary(h, 0, 0, &reading), 0u) << "conversion " << i;
    EXPECT_EQ(reading, 3071) << "2.5 V on +/-5 V";
    worst_polls = std::max(worst_polls, Count(CardTrace(0x300), false, 8));
  }
  EXPECT_LE(worst_polls, 9);
}

}  // namespace
}  // namespace trbtest
