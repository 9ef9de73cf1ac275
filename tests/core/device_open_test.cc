// Opening and closing devices: shared records, reference counts, the list
// order, and what a failed open leaves behind.

#include <gtest/gtest.h>

#include <vector>

#include "core/core_fixture.h"
#include "qeltrbs.h"

namespace trbtest {
namespace {

using DeviceOpenTest = CoreTest;

// Walks the list from its head along the next pointers, so the result shows both which records
// exist and their order. A closed or failed device must be absent here, and an empty vector means
// the list head is null.
std::vector<std::uint32_t> ListedDevices() {
  std::vector<std::uint32_t> numbers;
  for (qel::DeviceRecord* r = qel::DeviceList; r != nullptr; r = r->next) {
    numbers.push_back(r->device_number);
  }
  return numbers;
}

// Both opens return the same handle value, so the count in the record is what tells the two users
// apart. It goes 2, 1, and the last close unlinks the record.
TEST_F(DeviceOpenTest, SecondOpenSharesTheRecordUntilTheLastClose) {
  Install(0, SettingsFor(kBoardTrb650));
  DeviceHandle first = 0;
  DeviceHandle second = 0;
  ASSERT_EQ(DeviceOpen(0, &first), 0u);
  ASSERT_EQ(DeviceOpen(0, &second), 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(qel::RecordFromHandle(first)->reference_count, 2);

  EXPECT_EQ(DeviceClose(&first), 0u);
  // A close zeroes only the variable passed to it; the second handle still leads to the live
  // record.
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(ListedDevices(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(qel::RecordFromHandle(second)->reference_count, 1);

  EXPECT_EQ(DeviceClose(&second), 0u);
  EXPECT_EQ(second, 0u);
  EXPECT_TRUE(ListedDevices().empty());
}

TEST_F(DeviceOpenTest, RecordsAreListedInOrderOfCreation) {
  // Installs at 0x320, 0x300 and 0x310, so each device has its own base address. Storing creates
  // no record; the order of the opens below decides the list.
  for (std::uint32_t n : {2u, 0u, 1u}) Install(n, SettingsFor(kBoardTrb660, 0x300 + 0x10 * n));
  DeviceHandle h[3] = {};
  ASSERT_EQ(DeviceOpen(2, &h[0]), 0u);
  ASSERT_EQ(DeviceOpen(0, &h[1]), 0u);
  ASSERT_EQ(DeviceOpen(1, &h[2]), 0u);
  EXPECT_EQ(ListedDevices(), (std::vector<std::uint32_t>{2, 0, 1}));
  // Unlinking from the middle keeps the others in order.
  DeviceClose(&h[1]);
  EXPECT_EQ(ListedDevices(), (std::vector<std::uint32_t>{2, 1}));
  DeviceClose(&h[0]);
  DeviceClose(&h[2]);
}

TEST_F(DeviceOpenTest, TheRecordCarriesTheStoredSettingsAndAnOpenKernelDevice) {
  qel::DeviceSettings settings = SettingsFor(kBoardTrb640, 0x2C0);
  settings.interrupt1 = 7;
  Install(4, settings);
  DeviceHandle h = 0;
  ASSERT_EQ(DeviceOpen(4, &h), 0u);
  const qel::DeviceRecord* r = qel::RecordFromHandle(h);
  EXPECT_EQ(r->settings.board_id, kBoardTrb640);
  EXPECT_EQ(r->settings.base_address, 0x2C0u);
  EXPECT_EQ(r->settings.interrupt1, 7u);
  // The address 0x2C0 appears in the name with lower-case hex digits.
  EXPECT_STREQ(r->settings.device_name, "TRB-640 I/O=2c0H");
  EXPECT_NE(r->kernel_handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qel::CurrentDeviceNumber, 4u);
  DeviceClose(&h);
}

TEST_F(DeviceOpenTest, MissingConfigurationIsRefusedBareAndChangesNothing) {
  Install(0, SettingsFor(kBoardTrb650));
  DeviceHandle open = 0;
  ASSERT_EQ(DeviceOpen(0, &open), 0u);

  // A nonzero marker shows that a refused open leaves the caller's variable untouched.
  DeviceHandle h = 0x1234;
  EXPECT_EQ(DeviceOpen(5, &h), 2u);
  EXPECT_EQ(h, 0x1234u);

  // A key that lacks a value its board needs.
  Install(6, SettingsFor(kBoardTrb650));
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device006",
                    0, KEY_ALL_ACCESS, &key),
      ERROR_SUCCESS);
  // The kernel device for 6 is present, so the refusal can only come from the missing value.
  ASSERT_EQ(RegDeleteValueA(key, "Interrupt"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(DeviceOpen(6, &h), 2u);

  EXPECT_EQ(ListedDevices(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(qel::RecordFromHandle(open)->reference_count, 1);
  DeviceClose(&open);
}

// These errors carry the device number: (device + 1) * 4096 + code, so device 1 gives 2 * 4096 +
// ErrNotSupported. Board 60 appears twice: without its kernel device the result is ErrKernelOpen,
// so that failure takes precedence over the unsupported board.
TEST_F(DeviceOpenTest, FailedOpensGiveTheDeviceErrorAndKeepNoRecord) {
  struct Case {
    std::uint32_t device;
    std::uint32_t board;
    bool kernel_present;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1, 60, true, 2 * 4096 + ErrNotSupported},
      {2, 200, true, 3 * 4096 + ErrNotSupported},
      {3, 60, false, 4 * 4096 + ErrKernelOpen},
      {4, kBoardTrb660, false, 5 * 4096 + ErrKernelOpen},
  };
  for (const Case& c : cases) {
    Install(c.device, SettingsFor(c.board), c.kernel_present);
    DeviceHandle h = 0;
    EXPECT_EQ(DeviceOpen(c.device, &h), c.expected) << "device " << c.device;
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(ListedDevices().empty()) << "device " << c.device;
  }
}

// The failed first open must leave nothing behind that would block the retry with the same handle
// variable.
TEST_F(DeviceOpenTest, OpenSucceedsOnceTheKernelDeviceAppears) {
  Install(2, SettingsFor(kBoardTrb660), /*kernel_present=*/false);
  DeviceHandle h = 0;
  EXPECT_EQ(DeviceOpen(2, &h), 3u * 4096u + ErrKernelOpen);
  kernel_.AddDevice("QELTRBS2");
  ASSERT_EQ(DeviceOpen(2, &h), 0u);
  EXPECT_NE(qel::RecordFromHandle(h)->kernel_handle, INVALID_HANDLE_VALUE);
  DeviceClose(&h);
}

TEST_F(DeviceOpenTest, CloseRefusesAnEmptyHandleVariable) {
  DeviceHandle h = 0;
  EXPECT_EQ(DeviceClose(&h), 3u);
  EXPECT_EQ(DeviceClose(nullptr), 3u);
  // Device 0 is not installed, yet the result is not the bare 2 for missing configuration: the
  // null pointer is reported first, as (0 + 1) * 4096 + code.
  EXPECT_EQ(DeviceOpen(0, nullptr), 4096u + ErrInvalidParameter);
}

TEST_F(DeviceOpenTest, ClosingOneReferenceClosesTheSharedEventHandles) {
  Install(0, SettingsFor(kBoardTrb621));
  DeviceHandle a = 0;
  DeviceHandle b = 0;
  ASSERT_EQ(DeviceOpen(0, &a), 0u);
  ASSERT_EQ(DeviceOpen(0, &b), 0u);
  qel::DeviceRecord* r = qel::RecordFromHandle(a);
  r->events_enabled = 1;
  for (HANDLE& e : r->event_handles) e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Keep a copy, because the close clears the array in the record.
  const HANDLE first = r->event_handles[0];

  DeviceClose(&a);
  // Reading r is still valid here because b holds a reference to the record.
  for (HANDLE e : r->event_handles) EXPECT_EQ(e, nullptr);
  // Create no handles between the close and this call, since Windows may reuse the value and
  // SetEvent could then succeed.
  EXPECT_FALSE(SetEvent(first));  // really closed
  DeviceClose(&b);
}

TEST_F(DeviceOpenTest, TheCounterCardKeepsItsEventsOnClose) {
  Install(0, SettingsFor(kBoardTrb630));
  DeviceHandle a = 0;
  DeviceHandle b = 0;
  ASSERT_EQ(DeviceOpen(0, &a), 0u);
  ASSERT_EQ(DeviceOpen(0, &b), 0u);
  qel::DeviceRecord* r = qel::RecordFromHandle(a);
  r->events_enabled = 1;
  r->event_handles[0] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DeviceClose(&a);
  EXPECT_NE(r->event_handles[0], nullptr);
  // The close left this event open, so the test must close it and clear the slot before the last
  // reference goes.
  CloseHandle(r->event_handles[0]);
  r->event_handles[0] = nullptr;
  DeviceClose(&b);
}

}  // namespace
}  // namespace trbtest
