// EventSignaller: what it signals, what it leaves, and when it re-arms.
#include "vxd/event_signaller.h"

#include <gtest/gtest.h>

#include "platform/vmm/vdmad.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

class EventSignallerTest : public VxdTest {
 protected:
  // Points slot 4 of the driver's global data at the four ring-0 handles in ev and enables events.
  // The returned reference is the global slot itself, so changes a test makes to it reach the
  // driver, and ev must outlive any signalling through it.
  qeltrbs::DeviceSlot& ArmedSlot(const ClientEvents& ev) {
    qeltrbs::DeviceSlot& slot = qeltrbs::Data().slots[4];
    for (int i = 0; i < 4; ++i) slot.event_handles[i] = ev.ring0[i];
    slot.events_enabled = 1;
    return slot;
  }
};

TEST_F(EventSignallerTest, SignalsThePendingBitsItTakes) {
  struct Case {
    std::uint16_t pending;
    std::array<bool, 4> set;
  };
  // Bit i of the pending word selects event i: 0x6 is binary 0110, so events 1 and 2 are set and 0
  // and 3 are not.
  const Case cases[] = {
      {0x1, {true, false, false, false}},  {0x2, {false, true, false, false}},
      {0x4, {false, false, true, false}},  {0x8, {false, false, false, true}},
      {0x6, {false, true, true, false}},   {0xF, {true, true, true, true}},
      {0x0, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    // New events for each case, so one set by an earlier case is not mistaken for this one's.
    ClientEvents ev;
    qeltrbs::DeviceSlot& slot = ArmedSlot(ev);
    slot.pending_events = c.pending;
    qeltrbs::EventSignaller(vmm::kSysVmHandle, &slot);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ev.IsSet(i), c.set[i]) << c.pending << " event " << i;
    EXPECT_EQ(slot.pending_events, 0) << c.pending;
  }
  qeltrbs::EventSignaller(vmm::kSysVmHandle, nullptr);  // no slot: nothing
}

TEST_F(EventSignallerTest, WithEventsDisabledTheBitsStayPending) {
  ClientEvents ev;
  qeltrbs::DeviceSlot& slot = ArmedSlot(ev);
  slot.events_enabled = 0;
  slot.pending_events = 0x3;
  qeltrbs::EventSignaller(vmm::kSysVmHandle, &slot);
  EXPECT_FALSE(ev.IsSet(0));
  EXPECT_EQ(slot.pending_events, 0x3);
}

TEST_F(EventSignallerTest, ReArmsACyclicDmaSlotOnlyWhileItHoldsTheChannel) {
  ClientEvents ev;
  qeltrbs::DeviceSlot& slot = ArmedSlot(ev);
  slot.acquisition_mode = qeltrbs::kModeDma;
  slot.cyclic = 1;
  slot.dma_handle = vmm::VDMAD_Virtualize_Channel(1, nullptr);
  ASSERT_NE(slot.dma_handle, 0u);
  slot.dma_buffer_size = 200;
  slot.dma_transfer_size = 100;  // a start's count below the buffer
  slot.dma_buffer_physical = 0x200000;
  qeltrbs::EventSignaller(vmm::kSysVmHandle, &slot);
  EXPECT_TRUE(board_.dma().IsMasked(1));  // not held: left alone
  slot.dma_channel_held = 1;
  qeltrbs::EventSignaller(vmm::kSysVmHandle, &slot);
  EXPECT_FALSE(board_.dma().IsMasked(1));
  // The controller's count register holds one less than the number of transfers, so 100 reads back
  // as 99; 199 would mean the buffer size had been programmed.
  EXPECT_EQ(board_.dma().CurrentCount(1), 99);
  EXPECT_EQ(board_.dma().CurrentAddress(1), 0x200000u);
  EXPECT_EQ(board_.dma().Mode(1), 0x44);
  // Only EXPECTs follow the ASSERT on the handle, so a failed check does not skip this release.
  vmm::VDMAD_Unvirtualize_Channel(slot.dma_handle);
}

}  // namespace
}  // namespace vxdtest
