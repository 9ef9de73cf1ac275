// The named acquisition events: opening them by name, waiting, and the
// terminated event ending the acquisition on the caller's behalf.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "acquisition/acquisition_fixture.h"

namespace trbtest {
namespace {

// The kernel driver's side: the four named events of a device.
class DeviceEvents {
 public:
  // With the default skip of -1 no index matches, so all four events exist. The suffix keeps only
  // the low 20 bits of the device number, in decimal: device 3 gives QEL_EVT_INTERRUPT3.
  explicit DeviceEvents(std::uint32_t device, int skip = -1) {
    const char* prefixes[4] = {"QEL_EVT_INTERRUPT", "QEL_EVT_BUFCHANGE", "QEL_EVT_TERMINATED",
                               "QEL_EVT_OVERRUN"};
    for (int i = 0; i < 4; ++i) {
      if (i == skip) continue;
      const std::string name = prefixes[i] + std::to_string(device & 0xFFFFF);
      // Manual reset, initially unsignalled: a wait does not clear the event, so IsSet can look
      // without disturbing it and a cleared event means CheckEvent reset it.
      events_[i] = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    }
  }
  ~DeviceEvents() {
    for (HANDLE e : events_) {
      if (e != nullptr) CloseHandle(e);
    }
  }
  // Takes the array position, whereas CheckEvent reports a bit: position 2 comes back as type 4.
  void Set(int index) { SetEvent(events_[index]); }
  bool IsSet(int index) { return WaitForSingleObject(events_[index], 0) == WAIT_OBJECT_0; }

 private:
  std::array<HANDLE, 4> events_{};
};

using EventsTest = AcquisitionTest;

TEST_F(EventsTest, RefusalsOfEnableAndCheck) {
  Open(kBoardTrb621);
  DeviceEvents events(0);
  std::uint16_t type = 99;
  // Statuses are (device + 1) * 4096 plus a code, so device 0 gives 4096 + 40. With nothing
  // enabled, the type is left as it was.
  EXPECT_EQ(CheckEvent(handle_, &type, 0), 4096u + 40);
  EXPECT_EQ(type, 99);
  EXPECT_EQ(EnableEvent(handle_, 1, 1, 0), 4096u + 10);
  EXPECT_EQ(EnableEvent(handle_, 1, 0, 0), 4096u + 10);
  // The four events take bits 1, 2, 4 and 8; 16 lies outside that mask of 15.
  EXPECT_EQ(EnableEvent(handle_, 16, 1, 1), 4096u + 40);
  DeviceClose(&handle_);
  Open(kBoardTrb610, 1);
  EXPECT_EQ(EnableEvent(handle_, 1, 1, 1), 2u * 4096u + 24);
}

TEST_F(EventsTest, AMissingEventKeepsTheOnesOpenedBefore) {
  Open(kBoardTrb621, 3);
  DeviceEvents events(3, /*skip=*/1);
  EXPECT_EQ(EnableEvent(handle_, 15, 1, 1), 16384u + 37);
  EXPECT_NE(record()->event_handles[0], nullptr);
  EXPECT_EQ(record()->event_handles[1], nullptr);
  std::uint16_t type = 0;
  // The handle at position 0 stays open after the failed call, yet the check still answers as if
  // nothing were enabled.
  EXPECT_EQ(CheckEvent(handle_, &type, 0), 16384u + 40);
  EXPECT_EQ(Codes().back(), IOCTL_QEL_ENABLE_EVENTS);
}

TEST_F(EventsTest, NamesUseTheLowTwentyBitsOfTheDeviceNumber) {
  // 1048581 is 1048576 + 5, so its low 20 bits are 5 and the events created for device 5 are
  // found.
  Open(kBoardTrb621, 1048581);
  DeviceEvents events(5);
  EXPECT_EQ(EnableEvent(handle_, 15, 1, 1), 0u);
}

TEST_F(EventsTest, LowestSignalledEventFirstAndOnlyItIsReset) {
  Open(kBoardTrb621);
  DeviceEvents events(0);
  ASSERT_EQ(EnableEvent(handle_, 15, 1, 1), 0u);
  events.Set(0);
  events.Set(2);
  record()->terminated = 1;  // the application already terminated
  std::uint16_t type = 0;
  ASSERT_EQ(CheckEvent(handle_, &type, 0), 0u);
  EXPECT_EQ(type, 1);
  EXPECT_FALSE(events.IsSet(0));
  EXPECT_TRUE(events.IsSet(2));
  // The first check left position 2 signalled, so it is reported now. A third check finds none
  // and, unlike the refusal with code 40, sets the type to 0.
  ASSERT_EQ(CheckEvent(handle_, &type, 0), 0u);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(record()->terminated, 1);
  type = 9;
  EXPECT_EQ(CheckEvent(handle_, &type, 0), 4096u + 41);
  EXPECT_EQ(type, 0);
}

TEST_F(EventsTest, TerminatedEventEndsARunningAcquisitionOnce) {
  Open(kBoardTrb621);
  DeviceEvents events(0);
  ASSERT_EQ(EnableEvent(handle_, 15, 1, 1), 0u);
  // The fake driver returns busy_ as the acquisition state, so the terminated event finds an
  // acquisition to end.
  busy_ = 1;
  events.Set(2);
  std::uint16_t type = 0;
  ASSERT_EQ(CheckEvent(handle_, &type, 0), 0u);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(Codes().back(), IOCTL_QEL_ACQ_TERMINATE);
  EXPECT_EQ(record()->terminated, 0);
}

TEST_F(EventsTest, ReEnablingOpensFreshHandlesAndDisablingClosesThem) {
  Open(kBoardTrb621);
  DeviceEvents events(0);
  ASSERT_EQ(EnableEvent(handle_, 15, 1, 1), 0u);
  const HANDLE first = record()->event_handles[0];
  ASSERT_EQ(EnableEvent(handle_, 15, 1, 1), 0u);
  EXPECT_NE(record()->event_handles[0], nullptr);
  EXPECT_FALSE(SetEvent(first) && record()->event_handles[0] == first);
  // Disabling with the full mask nulls all four handles, and the check then refuses just as before
  // any enable.
  ASSERT_EQ(EnableEvent(handle_, 15, 0, 1), 0u);
  for (HANDLE e : record()->event_handles) EXPECT_EQ(e, nullptr);
  std::uint16_t type = 0;
  EXPECT_EQ(CheckEvent(handle_, &type, 0), 4096u + 40);
}

}  // namespace
}  // namespace trbtest
