// Real time: the machine never runs slower than the work done on it. Every
// port access moves the machine's time on by at least kAccessCost, and runs
// on the accessing thread the events that fall due, so a status poll sees a
// conversion end within (conversion time / kAccessCost) + 1 reads, as on a
// real bus, however fast the host runs the reads and whether or not the
// clock's background thread ever gets to run.
//
// The tests stop the background thread (a host so loaded that it never
// runs) and assert on counts of accesses, never on the wall clock: the wall
// clock can only make things happen sooner than the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "sim/cards/analog_input_card.h"
#include "sim/clock.h"
#include "sim/io_bus.h"
#include "sim/machine.h"

namespace sim {
namespace {

constexpr Nanos kCost = IoBus::kAccessCost;

// Charges move the machine on by at least their cost each, whatever the wall
// clock does; an event falls due after at most delay / cost of them and runs
// on the charging thread.
TEST(RealTimeClockTest, ChargesMoveTheMachineOnAndCatchUpRunsWhatFallsDue) {
  const Nanos delays[] = {
      0, kCost / 2, kCost, 8 * kMicrosecond, 25 * kMicrosecond, 2 * kMillisecond};
  for (Nanos delay : delays) {
    SCOPED_TRACE(delay);
    Clock clock(ClockMode::kRealTime);
    clock.Stop();
    const Nanos start = clock.Now();
    bool ran = false;
    clock.ScheduleAt(start + delay, [&] { ran = true; });
    const std::uint64_t bound = (delay + kCost - 1) / kCost;
    std::uint64_t charges = 0;
    for (clock.CatchUp(); !ran && charges <= bound; clock.CatchUp()) {
      clock.Charge(kCost);
      ++charges;
      ASSERT_GE(clock.Now(), start + charges * kCost);
    }
    EXPECT_TRUE(ran);
    EXPECT_LE(charges, bound);
  }
}

// A software conversion on each analog input card, polled through the bus
// the way the library polls it: bit 7 of the status register clears within
// the converter's time in accesses, over many conversions in a row.
TEST(RealTimeBusTest, AStatusPollSeesTheConversionEndWithinItsTimeInAccesses) {
  struct Case {
    std::uint32_t board_id;
    const char* name;
  };
  const Case cases[] = {{55, "TRB-620"}, {109, "TRB-621"}, {110, "TRB-622"}, {177, "TRB-623"}};
  constexpr std::uint16_t kBase = 0x300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(ClockMode::kRealTime);
    machine.clock().Stop();
    CardJumpers jumpers;
    jumpers.base = kBase;
    auto* card = dynamic_cast<AnalogInputCard*>(machine.AddCard(c.board_id, jumpers));
    ASSERT_NE(card, nullptr);
    const Nanos conversion = card->ad().conversion_time();
    const int bound = static_cast<int>((conversion + kCost - 1) / kCost) + 1;
    IoBus& bus = machine.bus();
    bus.OutByte(kBase + kAdControlOffset, 0);  // software trigger
    int worst = 0;
    for (int conversion_no = 0; conversion_no < 200; ++conversion_no) {
      bus.OutByte(kBase + kAdLowOffset, 0);  // start
      int polls = 1;
      while ((bus.InByte(kBase + kAdStatusOffset) & kAdStatusNoResult) != 0 && polls <= 2048) {
        ++polls;
      }
      worst = std::max(worst, polls);
      bus.InByte(kBase + kAdLowOffset);
      bus.InByte(kBase + kAdHighOffset);  // takes the result
    }
    EXPECT_LE(worst, bound) << "conversion time " << conversion << " ns";
  }
}

}  // namespace
}  // namespace sim
