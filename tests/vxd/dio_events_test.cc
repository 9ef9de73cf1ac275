// Digital-input events: EventSetup, EventRelease and the digital cards'
// interrupts turned into the client's interrupt event.
#include <gtest/gtest.h>

#include "vxd_fixture.h"

namespace vxdtest {
namespace {

class DioEventsTest : public VxdTest {
 protected:
  // A card's input interrupt: its line rises and falls again.
  void Pulse(int irq) {
    // Both edges happen under the machine's lock, so nobody else who takes it sees the line half
    // way. The line must fall again: it is edge triggered, and a line left high would give the
    // next Pulse no rising edge.
    std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
    board_.pic().SetLine(irq, true);
    board_.pic().SetLine(irq, false);
  }
};

TEST_F(DioEventsTest, WhichCardsGetTheirLineHooked) {
  struct Case {
    std::uint32_t board_id;
    bool hooks;
  };
  const Case cases[] = {{148, true},  {56, true},   {127, true},  {90, true},  {55, false},
                        {109, false}, {110, false}, {177, false}, {147, false}};
  for (const Case& c : cases) {
    ClientEvents ev;
    // The request succeeds for each of these boards and stores the handles either way. What
    // differs is whether a line is hooked, and the second line, 11, is hooked for board 56 alone.
    EXPECT_EQ(SetupEvents(3, c.board_id, ev, 10, 11), 0u) << c.board_id;
    EXPECT_EQ(Slot(3).board_id, c.board_id);
    EXPECT_EQ(Slot(3).events_enabled, 1u);
    EXPECT_EQ(Slot(3).event_handles[2], ev.ring0[2]);
    EXPECT_EQ(platform_.IrqHooked(10), c.hooks) << c.board_id;
    EXPECT_EQ(platform_.IrqHooked(11), c.board_id == 56) << c.board_id;
    // Hooking unmasks the line and release masks it again, so the mask follows the hook. The
    // release at the end of each case leaves the lines free for the next.
    EXPECT_EQ(board_.pic().IsMasked(10), !c.hooks);
    EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 3), 0u);
    EXPECT_FALSE(platform_.IrqHooked(10));
    EXPECT_FALSE(platform_.IrqHooked(11));
    EXPECT_TRUE(board_.pic().IsMasked(10));
  }
}

TEST_F(DioEventsTest, EachLineOfTheTrb640SetsTheInterruptEvent) {
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 56, ev, 5, 7), 0u);
  for (int irq : {5, 7, 5}) {
    Pulse(irq);
    EXPECT_TRUE(ev.Take(qeltrbs::kInterruptHandle)) << irq;
    for (int other : {1, 2, 3}) EXPECT_FALSE(ev.IsSet(other));
    EXPECT_FALSE(board_.pic().InService(5));
    EXPECT_FALSE(board_.pic().InService(7));
    EXPECT_EQ(Slot(0).pending_events, 0);
    EXPECT_EQ(platform_.reflected_interrupts(irq), 0u);
  }
  RunFor(10 * sim::kMillisecond);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kInterruptHandle));  // once per interrupt
}

TEST_F(DioEventsTest, SecondSetupReplacesHandlesWithoutHookingAgain) {
  ClientEvents first;
  ClientEvents second;
  ASSERT_EQ(SetupEvents(2, 148, first, 9), 0u);
  const std::uint32_t handle = Slot(2).irq_handle;
  ASSERT_EQ(SetupEvents(2, 148, second, 12), 0u);  // a different line: ignored
  EXPECT_EQ(Slot(2).irq_handle, handle);
  EXPECT_EQ(Slot(2).irq_number, 9u);
  EXPECT_FALSE(platform_.IrqHooked(12));
  Pulse(9);
  EXPECT_TRUE(second.IsSet(qeltrbs::kInterruptHandle));
  EXPECT_FALSE(first.IsSet(qeltrbs::kInterruptHandle));
}

TEST_F(DioEventsTest, ReleaseDisablesAndALaterSetupArmsAfresh) {
  ClientEvents ev;
  // Taken after ev has opened its ring-0 handles. The driver closes the four it was given on
  // release, so the count ends 4 lower, and a later setup needs fresh handles.
  const std::uint32_t open_before = vmm::OpenVxDHandleCount();
  ASSERT_EQ(SetupEvents(6, 127, ev, 4), 0u);
  ASSERT_EQ(SendSlot(qeltrbs::kEventRelease, 6), 0u);
  EXPECT_EQ(Slot(6).events_enabled, 0u);
  for (std::uint32_t h : Slot(6).event_handles) EXPECT_EQ(h, 0u);
  EXPECT_EQ(Slot(6).irq_handle, 0u);
  EXPECT_EQ(vmm::OpenVxDHandleCount(), open_before - 4);  // the ring-0 handles closed
  Pulse(4);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kInterruptHandle));

  ClientEvents again;
  ASSERT_EQ(SetupEvents(6, 127, again, 4), 0u);
  EXPECT_TRUE(platform_.IrqHooked(4));
  Pulse(4);
  EXPECT_TRUE(again.IsSet(qeltrbs::kInterruptHandle));
}

TEST_F(DioEventsTest, ReleaseOfATrb623SlotReleasesItsLine) {
  std::vector<std::uint16_t> buffer(1024);
  const std::uint32_t address = platform_.MapClientBuffer(buffer.data(), 2048);
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(1, 177, ev), 0u);
  qeltrbs::IntAcqStartRecord r{};
  r.slot = 1;
  r.irq_number = 10;
  r.samples_per_interrupt = 512;
  r.sample_count = 1024;
  r.base_address = 0x300;
  r.buffer_address = address;
  r.board_id = 177;
  r.events_enabled = 1;
  ASSERT_EQ(Send(qeltrbs::kIntAcqStart, r), 0u);
  ASSERT_TRUE(platform_.IrqHooked(10));
  EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 1), 0u);
  EXPECT_FALSE(platform_.IrqHooked(10));
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 1), 0u);
  EXPECT_EQ(board_.linear().LockCount(address), 0u);
}

TEST_F(DioEventsTest, BusySecondLineOfTheTrb640) {
  ClientEvents other;
  ASSERT_EQ(SetupEvents(8, 148, other, 7), 0u);
  ClientEvents ev;
  EXPECT_EQ(SetupEvents(0, 56, ev, 5, 7), 1119u);
  EXPECT_TRUE(platform_.IrqHooked(5));  // the first line stays hooked
  EXPECT_EQ(Slot(0).event_handles[0], ev.ring0[0]);
  EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 0), 0u);
  EXPECT_FALSE(platform_.IrqHooked(5));
  EXPECT_TRUE(platform_.IrqHooked(7));  // slot 8's
}

TEST_F(DioEventsTest, BusyFirstLine) {
  ClientEvents other;
  ASSERT_EQ(SetupEvents(8, 148, other, 7), 0u);
  ClientEvents ev;
  // The handles are stored before the line is tried, so a setup that fails with 1119 still leaves
  // events enabled.
  EXPECT_EQ(SetupEvents(0, 90, ev, 7), 1119u);
  EXPECT_EQ(Slot(0).events_enabled, 1u);  // the handles stay stored
}

}  // namespace
}  // namespace vxdtest
