// The generic entry point: code lookup, record unpacking and refusals.

#include <gtest/gtest.h>

#include "core/core_fixture.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "qeltrbs_records.h"

namespace trbtest {
namespace {

std::uint32_t Call(std::uint32_t message, std::uintptr_t p1, std::uintptr_t p2) {
  return DriverProc(0, 0, message, p1, p2);
}

TEST(DriverProcTest, CodesWithoutAnOperationReturnUnknownFunction) {
  WritePortRecord record{0x300, 1};
  for (std::uint32_t code : {36u, 56u, 61u, 62u, 66u, 75u, 81u, 89u, 93u, 98u, 100u, 107u, 110u,
                             128u, 130u, 131u, 0xFFFFu}) {
    EXPECT_EQ(Call(code, 0, reinterpret_cast<std::uintptr_t>(&record)), 27u) << "code " << code;
  }
}

TEST(DriverProcTest, OnlyTheLowSixteenBitsOfTheMessageCount) {
  AIConfigRecord record{3, 4};
  // Reaches the operation, which refuses the null handle (27 would mean no dispatch).
  EXPECT_EQ(Call(0x00010003u, 0, reinterpret_cast<std::uintptr_t>(&record)), 3u);
  EXPECT_EQ(Call(0xFFFF001Au, 0, reinterpret_cast<std::uintptr_t>(&record)), 3u);
  EXPECT_EQ(Call(0x00010082u, 0, reinterpret_cast<std::uintptr_t>(&record)), 27u);  // 130
}

TEST(DriverProcTest, NullHandleIsRefusedBareByEveryHandleOperation) {
  // A record large enough for every code, zero-filled (null pointers).
  alignas(8) unsigned char record[64] = {};
  const auto p2 = reinterpret_cast<std::uintptr_t>(record);
  for (std::uint32_t code = 2; code <= 129; ++code) {
    if (code == kCodeAIScale) continue;  // no handle
    const std::uint32_t result = Call(code, 0, p2);
    if (result == 27u) continue;
    EXPECT_EQ(result, 3u) << "code " << code;
  }
}

TEST(DriverProcTest, MissingRecordIsRefusedWithoutReadingThroughNull) {
  // No handle: refused as a null handle would be.
  EXPECT_EQ(Call(kCodeAIVoltageIn, 0, 0), 3u);
  // AIScale takes no handle: a bare invalid-parameter code.
  EXPECT_EQ(Call(kCodeAIScale, 0, 0), static_cast<std::uint32_t>(ErrInvalidParameter));
  // Codes whose lParam2 is not a record are not refused for a zero lParam2.
  EXPECT_EQ(Call(kCodeCounterReset, 0, 0), 3u);
  EXPECT_EQ(Call(kCodeFAIStop, 0, 0), 3u);
}

class DriverProcDeviceTest : public CoreTest {};

TEST_F(DriverProcDeviceTest, OpenAndCloseThroughTheirCodes) {
  Install(3, SettingsFor(kBoardTrb660));
  DeviceHandle handle = 0;
  ASSERT_EQ(Call(kCodeDeviceOpen, 3, reinterpret_cast<std::uintptr_t>(&handle)), 0u);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(qel::RecordFromHandle(handle)->device_number, 3u);

  // A missing record with a handle is the device's invalid-parameter error.
  EXPECT_EQ(Call(kCodeReadPortByte, handle, 0), 4u * 4096u + ErrInvalidParameter);

  EXPECT_EQ(Call(kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&handle), 0), 0u);
  EXPECT_EQ(handle, 0u);
}

TEST_F(DriverProcDeviceTest, RecordFieldsBecomeArgumentsInOrder) {
  Install(0, SettingsFor(kBoardTrb660, 0x300));
  DeviceHandle handle = 0;
  ASSERT_EQ(DeviceOpen(0, &handle), 0u);
  kernel_.ClearRequests();

  WritePortRecord write{0x30A, 0x1234};
  EXPECT_EQ(Call(kCodeWritePortWord, handle, reinterpret_cast<std::uintptr_t>(&write)), 0u);
  ASSERT_EQ(kernel_.requests().size(), 1u);
  EXPECT_EQ(kernel_.requests()[0].code, IOCTL_QEL_WRITE_WORD);
  EXPECT_EQ(kernel_.requests()[0].in, (std::vector<BYTE>{10, 0, 0, 0, 0x34, 0x12}));

  // The record is read, not written.
  std::uint16_t value = 0xAAAA;
  ReadPortRecord read{0x308, &value};
  const ReadPortRecord before = read;
  kernel_.set_read_value(0x5A);
  EXPECT_EQ(Call(kCodeReadPortByte, handle, reinterpret_cast<std::uintptr_t>(&read)), 0u);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(read.port, before.port);
  EXPECT_EQ(read.value, before.value);
  DeviceClose(&handle);
}

}  // namespace
}  // namespace trbtest
