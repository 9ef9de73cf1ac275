// Register access by absolute port address: the requests sent to the kernel
// driver and the mapping of its failures.

#include "core/port_access.h"

#include <gtest/gtest.h>

#include "core/core_fixture.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace trbtest {
namespace {

// Turns reads and writes by absolute port address into kernel requests and checks what was sent
// and what came back. The tests run on device 1, opened at base 0x300, and the requests recorded
// while opening are dropped, so the list holds only a test's own traffic. The fake kernel supplies
// the read value or one scripted failure; a test then looks at the last request, the result code
// and the output variable. The device is closed before the base fixture's teardown runs.
class PortAccessTest : public CoreTest {
 protected:
  void SetUp() override {
    Install(1, SettingsFor(kBoardTrb660, 0x300));
    ASSERT_EQ(DeviceOpen(1, &handle_), 0u);
    kernel_.ClearRequests();
  }
  void TearDown() override {
    DeviceClose(&handle_);
    CoreTest::TearDown();
  }
  // Works on a copy of the request list and needs at least one request in it, since back() on an
  // empty vector is undefined.
  KernelRequest Last() const { return kernel_.requests().back(); }

  DeviceHandle handle_ = 0;
};

TEST_F(PortAccessTest, RequestsCarryTheOffsetFromTheBase) {
  std::uint16_t value = 0;
  kernel_.set_read_value(0xABCD);
  EXPECT_EQ(ReadPortByte(handle_, 0x308, &value), 0u);
  EXPECT_EQ(Last().code, IOCTL_QEL_READ_BYTE);
  EXPECT_EQ(Last().in, (std::vector<BYTE>{8, 0, 0, 0}));
  EXPECT_EQ(Last().out_size, 1u);
  // The fake answers with the bytes CD AB; a byte read takes the first, and the upper half of the
  // variable must be zero.
  EXPECT_EQ(value, 0xCD);

  EXPECT_EQ(ReadPortWord(handle_, 0x30A, &value), 0u);
  EXPECT_EQ(Last().code, IOCTL_QEL_READ_WORD);
  EXPECT_EQ(Last().out_size, 2u);
  EXPECT_EQ(value, 0xABCD);

  EXPECT_EQ(WritePortByte(handle_, 0x303, 0x1FF), 0u);
  EXPECT_EQ(Last().code, IOCTL_QEL_WRITE_BYTE);
  // Four offset bytes, low byte first, then the data: 0x303 - 0x300 = 3, and 0x1FF is cut to its
  // low byte 0xFF.
  EXPECT_EQ(Last().in, (std::vector<BYTE>{3, 0, 0, 0, 0xFF}));

  // Below the base the offset wraps in 16 bits.
  EXPECT_EQ(WritePortWord(handle_, 0x2FF, 0x1234), 0u);
  EXPECT_EQ(Last().code, IOCTL_QEL_WRITE_WORD);
  // 0x2FF - 0x300 is -1, kept as 0xFFFF and widened with zeros, not with the sign.
  EXPECT_EQ(Last().in, (std::vector<BYTE>{0xFF, 0xFF, 0, 0, 0x34, 0x12}));
}

TEST_F(PortAccessTest, FailuresMapToTheDevicesPortCodes) {
  struct Case {
    DWORD system_error;
    std::uint32_t code;
  };
  const Case cases[] = {{0xFFFFFFFFu, ErrPortUndefined},
                        {ERROR_FILE_NOT_FOUND, ErrPortFileNotFound},
                        {ERROR_INVALID_HANDLE, ErrPortInvalidHandle},
                        {ERROR_TOO_MANY_CMDS, ErrPortTooManyCommands},
                        {ERROR_NOACCESS, ErrPortNoAccess},
                        {ERROR_GEN_FAILURE, ErrPortFailed},
                        {ERROR_ACCESS_DENIED, ErrPortFailed}};
  for (const Case& c : cases) {
    // Device errors are (device number + 1) * 4096 plus the code, so device 1 adds 8192.
    const std::uint32_t expected = 2 * 4096 + c.code;  // device 1
    // The preset 0x7777 shows that a failed read stores zero instead of leaving the variable
    // alone.
    std::uint16_t value = 0x7777;
    kernel_.FailNext(c.system_error);
    EXPECT_EQ(ReadPortByte(handle_, 0x300, &value), expected) << c.system_error;
    EXPECT_EQ(value, 0u);
    value = 0x7777;
    // A scripted failure covers a single request, so it is queued again before each call.
    kernel_.FailNext(c.system_error);
    EXPECT_EQ(ReadPortWord(handle_, 0x300, &value), expected);
    EXPECT_EQ(value, 0u);
    kernel_.FailNext(c.system_error);
    EXPECT_EQ(WritePortByte(handle_, 0x300, 1), expected);
    kernel_.FailNext(c.system_error);
    EXPECT_EQ(WritePortWord(handle_, 0x300, 1), expected);
  }
}

TEST_F(PortAccessTest, ASuccessfulReadAfterAFailureReturnsSuccess) {
  std::uint16_t value = 0;
  kernel_.FailNext(ERROR_GEN_FAILURE);
  EXPECT_NE(ReadPortByte(handle_, 0x300, &value), 0u);
  SetLastError(ERROR_GEN_FAILURE);  // left behind by anything earlier
  kernel_.set_read_value(0x42);
  EXPECT_EQ(ReadPortByte(handle_, 0x300, &value), 0u);
  EXPECT_EQ(value, 0x42);
}

TEST_F(PortAccessTest, InternalReadsReturnZeroOnFailure) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle_);
  kernel_.set_read_value(0xBEEF);
  EXPECT_EQ(qel::InPortByte(r, 0), 0xEF);
  EXPECT_EQ(qel::InPortWord(r, 0), 0xBEEF);
  kernel_.FailNext(ERROR_GEN_FAILURE);
  // These helpers return the value itself, so the caller cannot tell a failed read from a register
  // that holds zero.
  EXPECT_EQ(qel::InPortWord(r, 0), 0u);
}

TEST_F(PortAccessTest, NullArgumentsAreRefused) {
  std::uint16_t value = 0;
  EXPECT_EQ(ReadPortByte(0, 0x300, &value), 3u);
  EXPECT_EQ(WritePortWord(0, 0x300, 1), 3u);
  EXPECT_EQ(ReadPortWord(handle_, 0x300, nullptr), 2u * 4096u + ErrInvalidParameter);
  // Arguments are checked before the kernel is asked, so a refused call leaves no request behind.
  EXPECT_TRUE(kernel_.requests().empty());
}

}  // namespace
}  // namespace trbtest
