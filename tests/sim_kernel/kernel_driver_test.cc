// The kernel driver's device files and port requests, on a machine with one
// register-file card, reached through the Win32 calls the library uses.
#include "sim/kernel/kernel_driver.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "qeltrbs_kernel.h"
#include "registry_fixture.h"
#include "sim/card.h"

namespace sim {
namespace {

// A card whose 16 registers read back what was written, so every request's
// effect is visible in the card and on the bus trace.
class RegisterFileCard : public Card {
 public:
  // The base class is constructed before this object's own members exist, which is why the jumpers
  // come from a static function.
  explicit RegisterFileCard(std::uint16_t base) : Card(Jumpers(base)) {}
  std::uint32_t board_id() const override { return 109; }
  std::uint16_t io_port_count() const override { return 16; }
  // The mask keeps the index within the 16 registers whatever offset arrives.
  std::uint8_t In(std::uint16_t offset) override { return registers[offset & 15]; }
  void Out(std::uint16_t offset, std::uint8_t value) override { registers[offset & 15] = value; }

  // Public so that tests can preset a register or check whether a write arrived. All start at 0,
  // which lets an unchanged register prove that a refused request had no effect.
  std::array<std::uint8_t, 16> registers{};

 private:
  static CardJumpers Jumpers(std::uint16_t base) {
    CardJumpers j;
    j.base = base;
    return j;
  }
};

// Puts one card at 0x300 as device 0 and makes the driver the provider behind CreateFileA. No
// device key is written here: each test configures the registry itself, since the driver opens
// nothing without it.
class KernelDriverTest : public ::testing::Test {
 protected:
  // The machine takes ownership of the card, and card_ is a plain pointer that stays usable as
  // long as machine_ lives. The function given to the driver knows a card for device 0 only, so
  // any other number is a device without a card.
  KernelDriverTest()
      : card_(&static_cast<RegisterFileCard&>(
            machine_.Plug(std::make_unique<RegisterFileCard>(0x300)))),
        driver_(machine_,
                [this](std::uint32_t device) -> Card* { return device == 0 ? card_ : nullptr; }) {
    platform::SetDeviceProvider(&driver_);
    machine_.bus().EnableTrace(true);
  }
  // Handles are closed while the driver is still the provider, and the provider is removed before
  // the members, the driver among them, are destroyed.
  ~KernelDriverTest() override {
    for (HANDLE h : handles_) CloseHandle(h);
    platform::SetDeviceProvider(nullptr);
  }

  HANDLE Open(const char* name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    // Only successful handles are kept for the destructor. A failed open does nothing more here,
    // so the caller can still read its error with GetLastError.
    if (h != INVALID_HANDLE_VALUE) handles_.push_back(h);
    return h;
  }

  // A request as the library sends it; the system error, 0 on success.
  static DWORD Request(HANDLE h, DWORD code, const void* in, DWORD in_size, void* out,
                       DWORD out_size, DWORD* returned = nullptr) {
    // A start value no request here returns, so a byte count the driver failed to set would show
    // up in the tests that check it.
    DWORD bytes = 0xDEAD;
    const BOOL ok =
        DeviceIoControl(h, code, const_cast<void*>(in), in_size, out, out_size, &bytes, nullptr);
    if (returned != nullptr) *returned = bytes;
    return ok ? 0 : GetLastError();
  }
  static DWORD WriteByte(HANDLE h, std::uint32_t offset, std::uint8_t value) {
    // The record is packed by hand: four offset bytes, lowest first, then the value. Offset
    // 0x00010005 becomes 05 00 01 00. A struct with a 32-bit offset would usually be padded to 8
    // bytes, and the driver insists on exactly 5.
    const std::uint8_t in[5] = {
        static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24), value};
    return Request(h, IOCTL_QEL_WRITE_BYTE, in, sizeof in, nullptr, 0);
  }

  testing::PrivateHive hive_;
  // The order of these members matters. The constructor plugs the card into machine_ and then
  // hands machine_ to driver_, and destruction runs in reverse, so the driver goes before the
  // machine it works on.
  Machine machine_;
  RegisterFileCard* card_;
  KernelDriver driver_;
  std::vector<HANDLE> handles_;
};

TEST_F(KernelDriverTest, OpensOnlyConfiguredDevicesThatHaveACard) {
  testing::ConfigureDevice(0, 109, 0x300);
  testing::ConfigureDevice(1, 109, 0x320);       // configured, but the machine has no card for it
  testing::WriteDeviceValue(2, "BoardID", 109);  // no base address
  // Names match without regard to case, but the number must be plain decimal without a leading
  // zero, sign or trailing text. 4294967296 is 2 to the power 32: cut to 32 bits it would be 0 and
  // wrongly open the configured device.
  struct Case {
    const char* name;
    bool opens;
  } const cases[] = {
      {"\\\\.\\QELTRBS0", true},  {"\\\\.\\qeltrbs0", true},           {"\\\\.\\QELTRBS1", false},
      {"\\\\.\\QELTRBS2", false}, {"\\\\.\\QELTRBS3", false},          {"\\\\.\\QELTRBS00", false},
      {"\\\\.\\QELTRBS", false},  {"\\\\.\\QELTRBS0x", false},         {"\\\\.\\QELTRBS-1", false},
      {"\\\\.\\QELTRB0", false},  {"\\\\.\\QELTRBS4294967296", false},
  };
  for (const Case& c : cases) {
    // Clears the error left by the previous case, which would otherwise satisfy the check below.
    SetLastError(0);
    HANDLE h = Open(c.name);
    if (c.opens) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
    }
  }
}

TEST_F(KernelDriverTest, WithoutTheDeviceKeyTheCardIsNotThere) {
  // The card is plugged in at 0x300 all the same; the missing registry key alone makes the open
  // fail.
  EXPECT_EQ(Open("\\\\.\\QELTRBS0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(KernelDriverTest, PortRequestsReachTheCardAtTheConfiguredBase) {
  testing::ConfigureDevice(0, 109, 0x300);
  HANDLE h = Open("\\\\.\\QELTRBS0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  EXPECT_EQ(WriteByte(h, 3, 0x5A), 0u);
  // Offset 8 in four bytes, then the word 0x1234 with its low byte first.
  const std::uint8_t word_in[6] = {8, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(Request(h, IOCTL_QEL_WRITE_WORD, word_in, 6, nullptr, 0), 0u);
  std::uint8_t offset3[4] = {3, 0, 0, 0};
  std::uint8_t byte = 0;
  DWORD returned = 0;
  EXPECT_EQ(Request(h, IOCTL_QEL_READ_BYTE, offset3, 4, &byte, 1, &returned), 0u);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(returned, 1u);
  std::uint8_t offset8[4] = {8, 0, 0, 0};
  std::uint8_t word[2] = {};
  EXPECT_EQ(Request(h, IOCTL_QEL_READ_WORD, offset8, 4, word, 2, &returned), 0u);
  EXPECT_EQ(word[0], 0x34);
  EXPECT_EQ(word[1], 0x12);
  EXPECT_EQ(returned, 2u);
  // The offset is 32 bits; the port is the low 16 bits of base + offset.
  EXPECT_EQ(WriteByte(h, 0x00010005, 0x77), 0u);
  // 0x300 + 0x00010005 is 0x10305, whose low 16 bits are port 0x305, register 5 of the card.
  EXPECT_EQ(card_->registers[5], 0x77);

  const auto& trace = machine_.bus().trace();
  // Five requests give five accesses: a word goes over the bus as one access, not as two bytes.
  // The size is asserted first because the loop indexes expected[] by the trace.
  ASSERT_EQ(trace.size(), 5u);
  struct Expected {
    std::uint16_t port;
    std::uint16_t value;
    bool write;
    bool word;
  } const expected[] = {
      {0x303, 0x5A, true, false},   {0x308, 0x1234, true, true}, {0x303, 0x5A, false, false},
      {0x308, 0x1234, false, true}, {0x305, 0x77, true, false},
  };
  for (std::size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].port, expected[i].port) << i;
    EXPECT_EQ(trace[i].value, expected[i].value) << i;
    EXPECT_EQ(trace[i].write, expected[i].write) << i;
    EXPECT_EQ(trace[i].word, expected[i].word) << i;
    EXPECT_EQ(trace[i].device, card_) << i;
  }
}

TEST_F(KernelDriverTest, UsesTheRegistrysBaseAddressNotTheCards) {
  // Configured at 0x340 while the card is jumpered at 0x300: nothing answers there.
  testing::ConfigureDevice(0, 109, 0x340);
  HANDLE h = Open("\\\\.\\QELTRBS0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A value other than 0xFF, so that a read going to the card's own base would be noticed.
  card_->registers[3] = 0x11;
  std::uint8_t offset3[4] = {3, 0, 0, 0};
  std::uint8_t byte = 0;
  EXPECT_EQ(Request(h, IOCTL_QEL_READ_BYTE, offset3, 4, &byte, 1), 0u);
  EXPECT_EQ(byte, 0xFF) << "an unoccupied port";
  // The access is traced even though no card answers it, and its port shows the registry's base:
  // 0x340 + 3.
  ASSERT_EQ(machine_.bus().trace().size(), 1u);
  EXPECT_EQ(machine_.bus().trace()[0].port, 0x343);
}

TEST_F(KernelDriverTest, WrongBufferSizesAreInvalidAndTouchNoPort) {
  testing::ConfigureDevice(0, 109, 0x300);
  HANDLE h = Open("\\\\.\\QELTRBS0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Large enough for every size tried below, as is out. Taken as a write, these bytes would put
  // 0x42 into register 3, which the last check would see.
  std::uint8_t in[8] = {3, 0, 0, 0, 0x42, 0x42, 0, 0};
  std::uint8_t out[4] = {};
  // The sizes must match exactly, larger ones being refused as well: 4 bytes in and 1 or 2 out for
  // reads, 5 or 6 in for writes.
  struct Case {
    DWORD code;
    DWORD in_size;
    DWORD out_size;
  } const cases[] = {
      {IOCTL_QEL_READ_BYTE, 3, 1},  {IOCTL_QEL_READ_BYTE, 5, 1},  {IOCTL_QEL_READ_BYTE, 4, 0},
      {IOCTL_QEL_READ_BYTE, 4, 2},  {IOCTL_QEL_READ_WORD, 4, 1},  {IOCTL_QEL_READ_WORD, 4, 4},
      {IOCTL_QEL_READ_WORD, 0, 2},  {IOCTL_QEL_WRITE_BYTE, 4, 0}, {IOCTL_QEL_WRITE_BYTE, 6, 0},
      {IOCTL_QEL_WRITE_WORD, 5, 0}, {IOCTL_QEL_WRITE_WORD, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Request(h, c.code, in, c.in_size, out, c.out_size),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << std::hex << c.code << " in " << c.in_size << " out " << c.out_size;
  }
  EXPECT_TRUE(machine_.bus().trace().empty());
  EXPECT_EQ(card_->registers[3], 0);
}

TEST_F(KernelDriverTest, PortRequestsNeedTheAccessTheHandleWasOpenedWith) {
  testing::ConfigureDevice(0, 109, 0x300);
  // Both handles are open at once, which the share flags in Open allow.
  HANDLE reader = Open("\\\\.\\QELTRBS0", GENERIC_READ);
  HANDLE writer = Open("\\\\.\\QELTRBS0", GENERIC_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::uint8_t offset[4] = {1, 0, 0, 0};
  std::uint8_t byte = 0;
  EXPECT_EQ(WriteByte(reader, 1, 9), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Request(writer, IOCTL_QEL_READ_BYTE, offset, 4, &byte, 1),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Checked before the permitted write, to show that the refused one never reached the card.
  EXPECT_EQ(card_->registers[1], 0);
  EXPECT_EQ(WriteByte(writer, 1, 9), 0u);
  // The reader sees the 9 written through the other handle, since both lead to the same card.
  EXPECT_EQ(Request(reader, IOCTL_QEL_READ_BYTE, offset, 4, &byte, 1), 0u);
  EXPECT_EQ(byte, 9);
}

TEST_F(KernelDriverTest, UnknownCodesAreNotImplementedAndRecordsMustHaveTheirSize) {
  testing::ConfigureDevice(0, 109, 0x300);
  HANDLE h = Open("\\\\.\\QELTRBS0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::uint8_t buffer[32] = {};
  for (DWORD code : {0x12345678u, 0x9C402400u, 0x9C4024E4u}) {
    // An unknown code gets a different error from a known code with wrong sizes, so callers can
    // tell the two apart.
    EXPECT_EQ(Request(h, code, buffer, 2, buffer, 2), static_cast<DWORD>(ERROR_INVALID_FUNCTION))
        << std::hex << code;
  }
  // Acquisition requests whose buffers are not their records' sizes.
  for (DWORD code : {IOCTL_QEL_ACQ_STATE, IOCTL_QEL_INT_START, IOCTL_QEL_DMA_START,
                     IOCTL_QEL_ACQ_CHECK, IOCTL_QEL_TRANSFER, IOCTL_QEL_DMA_ALLOCATE}) {
    // Three bytes match none of these records, so each request must be refused before any
    // acquisition starts.
    EXPECT_EQ(Request(h, code, buffer, 3, buffer, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << std::hex << code;
  }
  EXPECT_TRUE(machine_.bus().trace().empty());
}

TEST_F(KernelDriverTest, HandlesLeftOpenAreCutOffAtShutdown) {
  testing::ConfigureDevice(0, 109, 0x300);
  HANDLE h = Open("\\\\.\\QELTRBS0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  driver_.Shutdown();
  // The handle itself stays valid and is still closed by the fixture, but requests on it fail
  // without reaching the bus, as the empty trace confirms.
  EXPECT_EQ(WriteByte(h, 0, 1), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  // The device key and the card are both still there, so it is the shutdown that refuses a new
  // open.
  EXPECT_EQ(Open("\\\\.\\QELTRBS0"), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(machine_.bus().trace().empty());
}

}  // namespace
}  // namespace sim
