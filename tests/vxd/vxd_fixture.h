// The driver loaded on a simulated PC with virtual time: the test plays the
// driver's Win32 client.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/time_source.h"
#include "platform/vmm/platform.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vwin32.h"
#include "sim/clock_time_source.h"
#include "sim/controllers/motherboard.h"
#include "sim/machine.h"
#include "vxd/device_slot.h"
#include "vxd/qeltrbs.h"

namespace vxdtest {

// The client's four events (manual reset, so that a test can look at them
// without consuming them) and the ring-0 handles it gives the driver.
struct ClientEvents {
  ClientEvents() {
    for (int i = 0; i < 4; ++i) {
      win32[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      ring0[i] = vmm::OpenVxDHandle(win32[i]);
    }
  }
  ~ClientEvents() {
    for (std::uint32_t r : ring0) vmm::_VWIN32_CloseVxDHandle(r);  // if the driver has not
    for (HANDLE h : win32) CloseHandle(h);
  }
  bool IsSet(int i) const { return WaitForSingleObject(win32[i], 0) == WAIT_OBJECT_0; }
  // Whether the event is set; resets it.
  bool Take(int i) {
    const bool set = IsSet(i);
    ResetEvent(win32[i]);
    return set;
  }
  std::array<HANDLE, 4> win32{};
  std::array<std::uint32_t, 4> ring0{};
};

class VxdTest : public ::testing::Test {
 protected:
  VxdTest() : board_(machine_), time_(machine_.clock()), platform_(board_) {
    platform::SetTimeSource(&time_);
    EXPECT_TRUE(qeltrbs::Load());
  }
  ~VxdTest() override {
    qeltrbs::Unload();
    platform::SetTimeSource(nullptr);
  }

  // Sends a request with one record as input and output.
  template <typename Record>
  std::uint32_t Send(std::uint32_t code, Record& record) {
    return qeltrbs::DeviceIoControl(code, &record, sizeof record, &record, sizeof record);
  }
  // Sends a request that only names a slot.
  std::uint32_t SendSlot(std::uint32_t code, std::uint32_t slot) {
    std::uint32_t in = slot;
    return qeltrbs::DeviceIoControl(code, &in, sizeof in, nullptr, 0);
  }
  qeltrbs::AcqStatusOutput Status(std::uint32_t slot) {
    std::uint32_t in = slot;
    qeltrbs::AcqStatusOutput out{};
    EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kAcqStatus, &in, sizeof in, &out, sizeof out), 0u);
    return out;
  }
  std::uint16_t InUse(std::uint32_t slot) {
    std::uint32_t in = slot;
    std::uint16_t out = 0xFFFF;
    EXPECT_EQ(qeltrbs::DeviceIoControl(qeltrbs::kSlotInUse, &in, sizeof in, &out, sizeof out), 0u);
    return out;
  }
  // Hands the client's events to the driver for a slot (request 5).
  std::uint32_t SetupEvents(std::uint32_t slot, std::uint32_t board_id, const ClientEvents& ev,
                            std::uint32_t irq = 0, std::uint32_t irq2 = 0) {
    qeltrbs::EventSetupRecord r{slot, irq, irq2, board_id, {}};
    for (int i = 0; i < 4; ++i) r.event_handles[i] = ev.ring0[i];
    return Send(qeltrbs::kEventSetup, r);
  }

  const qeltrbs::DeviceSlot& Slot(int i) const { return qeltrbs::Data().slots[i]; }

  void RunFor(sim::Nanos d) { machine_.clock().AdvanceBy(d); }

  sim::Machine machine_;
  sim::Motherboard board_;
  sim::ClockTimeSource time_;
  vmm::Platform platform_;
};

}  // namespace vxdtest
