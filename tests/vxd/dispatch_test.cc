// The driver's frame: descriptor, control messages, request codes, slot
// numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "vxd/requests.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

TEST(DescriptorTest, NameVersionAndInterface) {
  const vmm::DeviceDescriptor& d = qeltrbs::kDeviceDescriptor;
  // The name is eight characters padded with a blank and is compared by length, so nothing here
  // depends on a terminating zero.
  EXPECT_EQ(std::memcmp(d.name, "QELTRBS ", 8), 0);
  EXPECT_EQ(d.major_version, 1);
  EXPECT_EQ(d.minor_version, 0);
  EXPECT_EQ(d.device_id, vmm::kUndefinedDeviceId);
  EXPECT_EQ(d.init_order, vmm::kUndefinedInitOrder);
  EXPECT_EQ(d.sdk_version, 0x400u);
  EXPECT_EQ(d.service_count, 0u);
  ASSERT_NE(d.v86_api_proc, nullptr);
  ASSERT_NE(d.pm_api_proc, nullptr);
}

TEST(ControlProcTest, SystemMessagesSucceedAndDoNothing) {
  // This test runs without the fixture, so it resets the driver's global data before and after.
  // Otherwise the mark set on slot 3 would carry over into other tests.
  qeltrbs::ResetDriverData();
  // Slot 3 serves as a marker: a message that cleared the table would wipe it.
  qeltrbs::Data().slots[3].in_use = 1;
  for (std::uint32_t message : {0x01u, 0x1Bu, 0x1Cu, 0x02u, 0x05u, 0x22u}) {
    EXPECT_EQ(qeltrbs::ControlProc(message, nullptr), 0u) << message;
  }
  EXPECT_EQ(qeltrbs::Data().slots[3].in_use, 1);
  qeltrbs::ResetDriverData();
}

class DispatchTest : public VxdTest {};

TEST_F(DispatchTest, RequestCodes) {
  struct Case {
    std::uint32_t code;
    std::uint32_t result;
  };
  // An all-zero record serves the known requests here: slot 0, which is
  // free.
  const Case cases[] = {
      {0, 0},
      {0xFFFFFFFF, 0},
      {13, 0xFFFFFFFF},
      {0x80000000, 0xFFFFFFFF},
      {0x9C40244C, 0xFFFFFFFF},
      {7, 0},
      {3, 0},
      {4, 0},
      {6, 0},
  };
  for (const Case& c : cases) {
    // The same bytes are both input and output, so each case gets a fresh record and sees nothing
    // an earlier request wrote back.
    std::uint8_t record[64] = {};
    // Open and close (0 and 0xFFFFFFFF) succeed, unknown codes give 0xFFFFFFFF, and the known
    // requests accept a slot that is free.
    EXPECT_EQ(qeltrbs::DeviceIoControl(c.code, record, sizeof record, record, sizeof record),
              c.result)
        << c.code;
  }
}

TEST_F(DispatchTest, OpenAndCloseNotificationsTouchNothing) {
  std::uint8_t record[64];
  // A fill that is not zero, so that even a cleared byte would show.
  std::memset(record, 0xA5, sizeof record);
  for (std::uint32_t code : {0u, 0xFFFFFFFFu, 13u}) {
    qeltrbs::DeviceIoControl(code, record, sizeof record, record, sizeof record);
  }
  for (std::uint8_t b : record) ASSERT_EQ(b, 0xA5);
  for (std::uint32_t i = 0; i < qeltrbs::kSlotCount; ++i) EXPECT_EQ(Slot(i).in_use, 0);
}

TEST_F(DispatchTest, SlotInUseRefusals) {
  std::uint32_t in = 16;
  std::uint16_t out = 0x5555;
  // Slot 16 is the first one past the table. The refusal must leave the output as it was, which
  // the value 0x5555 shows.
  EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse, &in, 4, &out, 2), 87u);
  EXPECT_EQ(out, 0x5555);
  in = 2;
  EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse, &in, 4, nullptr, 2), 87u);
  EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse, nullptr, 4, &out, 2), 87u);
  // The same slot with both buffers present succeeds and overwrites the 0x5555, so the refusals
  // above came from the missing buffers.
  EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse, &in, 4, &out, 2), 0u);
  EXPECT_EQ(out, 0);
}

// Requests that keep the low four bits of the slot number: 17 is slot 1.
TEST_F(DispatchTest, LowFourBitsRequestsActOnSlotOne) {
  ClientEvents events;
  struct Case {
    std::uint32_t code;
    const char* what;
  };
  for (const Case& c : {Case{qeltrbs::kAcqStop, "stop"}, Case{qeltrbs::kIntAcqTerminate, "int"},
                        Case{qeltrbs::kDmaAcqTerminate, "dma"}}) {
    // The slot is marked by hand, with no acquisition behind it. Each of the three requests must
    // reduce 17 to 1 and free that slot, including the DMA one on a slot in interrupt mode.
    qeltrbs::Data().slots[1].in_use = 1;
    qeltrbs::Data().slots[1].acquisition_mode = qeltrbs::kModeInterrupt;
    EXPECT_EQ(SendSlot(c.code, 17), 0u) << c.what;
    EXPECT_EQ(Slot(1).in_use, 0) << c.what;
  }
  // The position is read from the slot's stored value here, so 321 coming back shows that 17 was
  // taken as slot 1.
  qeltrbs::Data().slots[1].running = 1;
  qeltrbs::Data().slots[1].position = 321;
  EXPECT_EQ(Status(17).position, 321u);
  EXPECT_EQ(Status(17).stopped, 0);
  // Board 55 has no line to hook, so only the stored handles and the enable flag are left for the
  // release to clear.
  ASSERT_EQ(SetupEvents(1, 55, events), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 17), 0u);
  EXPECT_EQ(Slot(1).events_enabled, 0u);
  EXPECT_EQ(Slot(1).event_handles[0], 0u);
}

// Requests that name a slot as given refuse 16 and above: nothing is written
// outside the table, nothing is hooked, and the failure flag is set where the
// record has one.
TEST_F(DispatchTest, SlotsAboveFifteenAreRefused) {
  std::vector<std::uint16_t> buffer(100);
  const std::uint32_t address = platform_.MapClientBuffer(buffer.data(), 200);
  // 16 is the first slot refused, 17 would pass for slot 1 if the high bits were dropped, and
  // 0xFFFFFFFF would wrap an index calculation.
  for (std::uint32_t slot : {16u, 17u, 0xFFFFFFFFu}) {
    qeltrbs::IntAcqStartRecord a{};
    a.slot = slot;
    a.irq_number = 5;
    a.samples_per_interrupt = 1;
    a.sample_count = 100;
    // The buffer is real and long enough for the 100 samples, so the slot number is the reason for
    // the refusal. The lock count checked at the end shows the buffer was never left locked.
    a.buffer_address = address;
    EXPECT_EQ(Send(qeltrbs::kIntAcqStart, a), 87u);
    EXPECT_EQ(a.failure_flag, 1u);
    qeltrbs::DmaAcqStartRecord d{};
    d.slot = slot;
    d.irq_number = 5;
    EXPECT_EQ(Send(qeltrbs::kDmaAcqStart, d), 87u);
    EXPECT_EQ(d.failure_flag, 1u);
    qeltrbs::EventSetupRecord e{slot, 5, 0, 148, {1, 2, 3, 4}};
    EXPECT_EQ(Send(qeltrbs::kEventSetup, e), 87u);
    qeltrbs::DmaBufferAllocRecord b{slot, 8192, 0, 0, 0, 0};
    EXPECT_EQ(Send(qeltrbs::kDmaBufferAlloc, b), 87u);
    EXPECT_EQ(b.failure_flag, 1u);
    qeltrbs::DmaDataCopyRecord c{slot, 16, address};
    EXPECT_EQ(Send(qeltrbs::kDmaDataCopy, c), 87u);
    EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, slot), 87u);
  }
  // The refusals must come before any side effect: no line hooked, no block allocated, no page
  // locked and no slot taken.
  EXPECT_FALSE(platform_.IrqHooked(5));
  EXPECT_EQ(platform_.allocated_blocks(), 0u);
  EXPECT_EQ(board_.linear().LockCount(address), 0u);
  for (std::uint32_t i = 0; i < qeltrbs::kSlotCount; ++i) EXPECT_EQ(Slot(i).in_use, 0) << i;
}

TEST_F(DispatchTest, ShortRecordsAreReadAsFarAsTheyGo) {
  // Only the slot number: the rest reads as 0 (no buffer to lock), and the
  // failure flag beyond the output buffer is not written.
  std::uint32_t in = 4;
  std::uint32_t out[4] = {7, 7, 7, 7};
  // Slot 4 is valid, so the 87 comes from the fields that read as 0.
  EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kIntAcqStart, &in, sizeof in, out, sizeof out), 87u);
  EXPECT_EQ(out[0], 7u);
}

TEST_F(DispatchTest, ReloadingGivesAFreshTable) {
  qeltrbs::Data().slots[5].in_use = 1;
  // The mark made by hand is lost with the unload, as a load begins with an empty table.
  ASSERT_TRUE(qeltrbs::Unload());
  ASSERT_TRUE(qeltrbs::Load());
  EXPECT_EQ(InUse(5), 0);
}

TEST_F(DispatchTest, RequestsNeedTheDriverLoaded) {
  ASSERT_TRUE(qeltrbs::Unload());
  // Without the driver the request fails with 2, not the 87 given for a bad argument.
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 2u);
  // Leaves the driver loaded, as the test found it.
  ASSERT_TRUE(qeltrbs::Load());
}

}  // namespace
}  // namespace vxdtest
