// The VMM, VPICD, VDMAD and VWIN32 services over the simulated PC.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/vmm/device.h"
#include "platform/vmm/platform.h"
#include "platform/vmm/vdmad.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vpicd.h"
#include "platform/vmm/vwin32.h"
#include "sim/clock_time_source.h"
#include "sim/controllers/motherboard.h"
#include "sim/machine.h"

namespace {

// The members are built in the order declared: the board takes the machine and the platform takes
// the board, so reordering them would pass on an object that is not yet constructed.
class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() : board_(machine_), platform_(board_) {}

  sim::Machine machine_;
  sim::Motherboard board_;
  vmm::Platform platform_;
};

// A hooked line's routine, recording its calls.
struct HookLog {
  std::vector<std::uint32_t> irq_handles;
  std::vector<void*> refs;
  // What the routine returns: nonzero claims the interrupt, zero passes it to the next sharer or
  // on to the virtual machine.
  std::uint32_t answer = 1;
  bool end_interrupt = true;
  std::vector<int> order;  // 1 = routine, 2 = global event
};
// The hooked routines are plain functions without a fixture pointer, so they reach the current
// test's log through this. VpicdTest sets it on construction and clears it on destruction.
HookLog* g_log = nullptr;

std::uint32_t LoggingRoutine(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* ref) {
  EXPECT_EQ(vm, vmm::kSysVmHandle);
  g_log->irq_handles.push_back(irq);
  g_log->refs.push_back(ref);
  g_log->order.push_back(1);
  // Only a claimed interrupt is ended here. An unclaimed one is left for the virtual machine to
  // end, and a test can clear end_interrupt to keep a claimed one in service.
  if (g_log->answer && g_log->end_interrupt) vmm::VPICD_Phys_EOI(irq);
  return g_log->answer;
}

void LoggingEvent(vmm::VMHANDLE vm, void* /*ref*/) {
  EXPECT_EQ(vm, vmm::kSysVmHandle);
  g_log->order.push_back(2);
}

// Logs a 1 on both sides of the two schedulings, so an event that ran inside the routine would
// show up as a 2 between them.
std::uint32_t SchedulingRoutine(vmm::VMHANDLE /*vm*/, vmm::IRQHANDLE irq, void* /*ref*/) {
  g_log->order.push_back(1);
  vmm::Schedule_Global_Event(LoggingEvent, nullptr);
  vmm::Schedule_Global_Event(LoggingEvent, nullptr);
  g_log->order.push_back(1);
  vmm::VPICD_Phys_EOI(irq);
  return 1;
}

vmm::VpicdIrqDescriptor Descriptor(int irq, vmm::HwIntProc proc, void* ref,
                                   std::uint16_t options = vmm::kVpicdOptRefData) {
  vmm::VpicdIrqDescriptor d;
  d.irq_number = static_cast<std::uint16_t>(irq);
  d.options = options;
  d.hw_int_proc = proc;
  d.iret_time_out = 500;
  d.hw_int_ref = ref;
  return d;
}

class VpicdTest : public PlatformTest {
 protected:
  VpicdTest() { g_log = &log_; }
  ~VpicdTest() override { g_log = nullptr; }
  // Drops the line before raising it, so each call produces a rising edge even if an earlier call
  // left the line high.
  void Raise(int irq) {
    std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
    board_.pic().SetLine(irq, false);
    board_.pic().SetLine(irq, true);
  }
  HookLog log_;
};

TEST_F(VpicdTest, HookedRoutineGetsItsHandleAndReferenceData) {
  int ref = 0;
  const auto d = Descriptor(5, LoggingRoutine, &ref);
  const vmm::IRQHANDLE h = vmm::VPICD_Virtualize_IRQ(&d);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(board_.pic().IsMasked(5));  // hooking does not unmask
  Raise(5);
  // The request made while the line was masked is not lost: nothing has run yet, and the unmask
  // below delivers it without another Raise.
  EXPECT_TRUE(log_.irq_handles.empty());
  vmm::VPICD_Physically_Unmask(h);
  ASSERT_EQ(log_.irq_handles.size(), 1u);
  EXPECT_EQ(log_.irq_handles[0], h);
  EXPECT_EQ(log_.refs[0], &ref);
  EXPECT_FALSE(board_.pic().InService(5));
  // The routine claimed the interrupt, so none was reflected to the virtual machine.
  EXPECT_EQ(platform_.reflected_interrupts(5), 0u);
}

TEST_F(VpicdTest, WithoutTheReferenceOptionTheRoutineGetsNull) {
  int ref = 0;
  // With options 0 the descriptor still carries &ref, but the routine must not receive it.
  const auto d = Descriptor(5, LoggingRoutine, &ref, 0);
  vmm::VPICD_Physically_Unmask(vmm::VPICD_Virtualize_IRQ(&d));
  Raise(5);
  ASSERT_EQ(log_.refs.size(), 1u);
  EXPECT_EQ(log_.refs[0], nullptr);
}

TEST_F(VpicdTest, UnclaimedInterruptGoesToTheVirtualMachineWhichEndsIt) {
  log_.answer = 0;
  const auto d = Descriptor(7, LoggingRoutine, nullptr);
  vmm::VPICD_Physically_Unmask(vmm::VPICD_Virtualize_IRQ(&d));
  Raise(7);
  EXPECT_EQ(log_.irq_handles.size(), 1u);
  EXPECT_EQ(platform_.reflected_interrupts(7), 1u);
  // The routine did not send an end of interrupt, since its answer was 0, so the cleared
  // in-service state comes from the virtual machine's side.
  EXPECT_FALSE(board_.pic().InService(7));
}

TEST_F(VpicdTest, ClaimedInterruptStaysInServiceUntilEnded) {
  log_.end_interrupt = false;
  const auto d = Descriptor(5, LoggingRoutine, nullptr);
  const vmm::IRQHANDLE h = vmm::VPICD_Virtualize_IRQ(&d);
  vmm::VPICD_Physically_Unmask(h);
  Raise(5);
  // The second edge arrives while the first interrupt is still in service, so it waits: the log
  // shows one call here and the second only after the end of interrupt.
  Raise(5);
  EXPECT_EQ(log_.irq_handles.size(), 1u);
  vmm::VPICD_Phys_EOI(h);
  EXPECT_EQ(log_.irq_handles.size(), 2u);
}

TEST_F(VpicdTest, HookingRules) {
  const auto a = Descriptor(5, LoggingRoutine, nullptr);
  const vmm::IRQHANDLE h = vmm::VPICD_Virtualize_IRQ(&a);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(vmm::VPICD_Virtualize_IRQ(&a), 0u);  // busy, no sharing asked
  // The lines run from 0 to 15, so 16 is the first number out of range.
  const auto high = Descriptor(16, LoggingRoutine, nullptr);
  const auto null_proc = Descriptor(6, nullptr, nullptr);
  EXPECT_EQ(vmm::VPICD_Virtualize_IRQ(&high), 0u);
  EXPECT_EQ(vmm::VPICD_Virtualize_IRQ(&null_proc), 0u);
  EXPECT_EQ(vmm::VPICD_Virtualize_IRQ(nullptr), 0u);
  // Unhooks the line, which makes it free for the same descriptor again.
  vmm::VPICD_Force_Default_Behavior(h);
  EXPECT_FALSE(platform_.IrqHooked(5));
  const vmm::IRQHANDLE again = vmm::VPICD_Virtualize_IRQ(&a);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, h);              // an old handle never names a new hook
  vmm::VPICD_Physically_Unmask(h);  // stale: ignored
  EXPECT_TRUE(board_.pic().IsMasked(5));
}

TEST_F(VpicdTest, Irq2IsLineNine) {
  const auto d = Descriptor(2, LoggingRoutine, nullptr);
  const vmm::IRQHANDLE h = vmm::VPICD_Virtualize_IRQ(&d);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(platform_.IrqHooked(9));
  vmm::VPICD_Physically_Unmask(h);
  Raise(2);
  EXPECT_EQ(log_.irq_handles, std::vector<std::uint32_t>{h});
}

TEST_F(VpicdTest, SharersAreAskedInTurn) {
  const auto first =
      Descriptor(9, LoggingRoutine, nullptr, vmm::kVpicdOptRefData | vmm::kVpicdOptCanShare);
  // One descriptor is hooked twice and yields two handles. The log can tell the sharers apart by
  // handle alone, as they run the same routine.
  const vmm::IRQHANDLE a = vmm::VPICD_Virtualize_IRQ(&first);
  const vmm::IRQHANDLE b = vmm::VPICD_Virtualize_IRQ(&first);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  log_.answer = 0;
  // Unmasking through one sharer's handle opens the line for both.
  vmm::VPICD_Physically_Unmask(a);
  Raise(9);
  // The sharers are asked in the order they hooked. Neither claims the interrupt, so it is
  // reflected once, not once per sharer.
  EXPECT_EQ(log_.irq_handles, (std::vector<std::uint32_t>{a, b}));
  EXPECT_EQ(platform_.reflected_interrupts(9), 1u);
}

TEST_F(VpicdTest, GlobalEventsRunAfterTheRoutineOncePerScheduling) {
  const auto d = Descriptor(5, SchedulingRoutine, nullptr);
  vmm::VPICD_Physically_Unmask(vmm::VPICD_Virtualize_IRQ(&d));
  Raise(5);
  // Scheduling the same event twice runs it twice; the requests are not merged.
  EXPECT_EQ(log_.order, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(platform_.global_events_run(), 2u);
}

TEST_F(VpicdTest, GlobalEventScheduledOutsideRing0RunsAtTheNextMachineEvent) {
  EXPECT_NE(vmm::Schedule_Global_Event(LoggingEvent, nullptr), 0u);
  EXPECT_TRUE(log_.order.empty());
  // Nothing runs at the time of scheduling. The event waits until the virtual clock moves, and one
  // microsecond is enough.
  machine_.clock().AdvanceBy(sim::kMicrosecond);
  EXPECT_EQ(log_.order, std::vector<int>{2});
  EXPECT_EQ(vmm::Schedule_Global_Event(nullptr, nullptr), 0u);
}

// --- Pages ---------------------------------------------------------------------------

TEST_F(PlatformTest, PageAllocateGivesAlignedContiguousSystemPagesBelowTheLimit) {
  std::uint32_t physical = 0;
  std::uint32_t linear = 0;
  const vmm::MEMHANDLE h = vmm::_PageAllocate(
      3, vmm::kPgSys, 0, 0x0F, 0, 0x1000, &physical,
      vmm::kPageUseAlign | vmm::kPageContig | vmm::kPageFixed | vmm::kPageZeroInit, &linear);
  ASSERT_NE(h, 0u);
  EXPECT_NE(h, linear);
  // The alignment mask 0x0F asks for a multiple of 16 pages: 16 * 4096 = 0x10000, or 64 KB.
  EXPECT_EQ(physical % 0x10000, 0u);
  // The highest page allowed is below 0x1000, and 0x1000 * 4096 is 16 MB.
  EXPECT_LT(physical + 3 * 4096, 16u << 20);
  EXPECT_GE(linear, 0xC0000000u);
  auto* bytes = static_cast<std::uint8_t*>(vmm::LinearToHost(linear, 3 * 4096));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[3 * 4096 - 1], 0);
  // Byte 5000 lies in the second page (4096 to 8191), so finding it at physical + 5000 also shows
  // that the pages are contiguous in physical memory.
  bytes[5000] = 0x77;
  std::uint8_t seen = 0;
  board_.memory().Read(physical + 5000, &seen, 1);
  EXPECT_EQ(seen, 0x77);
  EXPECT_EQ(platform_.allocated_blocks(), 1u);
  EXPECT_EQ(vmm::_PageFree(linear, 0), 0u);  // an address is not a handle
  EXPECT_NE(vmm::_PageFree(h, 0), 0u);
  // A handle can be freed once; the second attempt returns 0, and the linear address no longer
  // resolves.
  EXPECT_EQ(vmm::_PageFree(h, 0), 0u);
  EXPECT_EQ(vmm::LinearToHost(linear, 1), nullptr);
  EXPECT_EQ(platform_.allocated_blocks(), 0u);
}

TEST_F(PlatformTest, PageAllocateFailures) {
  // Both start at 1 so that the checks below can see the failed call set them to zero.
  std::uint32_t physical = 1;
  std::uint32_t linear = 1;
  EXPECT_EQ(vmm::_PageAllocate(1, 0, 0, 0, 0, 0x1000, &physical, 0, &linear), 0u);
  EXPECT_EQ(physical, 0u);
  EXPECT_EQ(linear, 0u);
  EXPECT_EQ(vmm::_PageAllocate(0x1000, vmm::kPgSys, 0, 0x0F, 0, 0x1000, &physical,
                               vmm::kPageUseAlign, &linear),
            0u);  // 16 MB: more than there is
  EXPECT_EQ(vmm::_PageAllocate(0, vmm::kPgSys, 0, 0, 0, 0, nullptr, 0, nullptr), 0u);
}

TEST_F(PlatformTest, LinPageLockGlobalMapsTheClientsPages) {
  std::vector<std::uint16_t> buffer(3000);
  const std::uint32_t a = platform_.MapClientBuffer(buffer.data(), buffer.size() * 2);
  ASSERT_NE(a, 0u);
  const std::uint32_t first = a >> 12;
  // Counts the pages the 6000 bytes touch, which depends on where the buffer starts. From offset
  // 3840 in a page, (3840 + 6000) >> 12 is 2, so three pages are locked.
  const std::uint32_t count = ((a + 6000) >> 12) - first + 1;
  const std::uint32_t ring0 = vmm::_LinPageLock(first, count, vmm::kPageMapGlobal);
  ASSERT_NE(ring0, 0u);
  // The lock maps whole pages, so the offset within the page has to be added back. Ten bytes
  // further on is element 5 of the 16-bit buffer.
  EXPECT_EQ(vmm::LinearToHost(ring0 + (a & 0xFFF) + 10, 2), &buffer[5]);
  // A mapping cannot be removed while its pages are locked; it succeeds once they are unlocked.
  EXPECT_FALSE(platform_.UnmapClientBuffer(a));
  EXPECT_NE(vmm::_LinPageUnLock(ring0 >> 12, count, vmm::kPageMapGlobal), 0u);
  EXPECT_EQ(vmm::_LinPageUnLock(ring0 >> 12, count, vmm::kPageMapGlobal), 0u);
  EXPECT_TRUE(platform_.UnmapClientBuffer(a));
  EXPECT_EQ(vmm::_LinPageLock(first, count, vmm::kPageMapGlobal), 0u);
}

// --- Port I/O --------------------------------------------------------------------------

class Latch : public sim::IoDevice {
 public:
  // Adding the offset lets a read show which port it reached as well as what was last written.
  std::uint8_t In(std::uint16_t offset) override {
    return static_cast<std::uint8_t>(value + offset);
  }
  void Out(std::uint16_t /*offset*/, std::uint8_t v) override { value = v; }
  std::uint8_t value = 0;
};

TEST_F(PlatformTest, SimulateVmIoReachesTheBus) {
  Latch latch;
  machine_.bus().Attach(0x300, 4, &latch);
  // Only the low byte of 0x1A5 reaches the port. Reading one port above the base then gives 0xA5 +
  // 1 = 0xA6.
  vmm::Simulate_VM_IO(vmm::kByteOutput, 0x302, 0x1A5);
  EXPECT_EQ(latch.value, 0xA5);
  EXPECT_EQ(vmm::Simulate_VM_IO(vmm::kByteInput, 0x301, 0), 0xA6u);
  // 0x3300 has the same low ten bits as 0x300, so the 0xFF also shows that the bus compares the
  // full address.
  EXPECT_EQ(vmm::Simulate_VM_IO(vmm::kByteInput, 0x3300, 0), 0xFFu);  // nothing there
  // An unknown I/O type returns 0 and writes nothing, as the unchanged latch confirms.
  EXPECT_EQ(vmm::Simulate_VM_IO(0x99, 0x300, 0x12), 0u);
  EXPECT_EQ(latch.value, 0xA5);
  machine_.bus().Detach(&latch);
}

// --- VDMAD -----------------------------------------------------------------------------

TEST_F(PlatformTest, VdmadProgramsTheControllerFromTheRegion) {
  const vmm::DMAHANDLE h = vmm::VDMAD_Virtualize_Channel(3, nullptr);
  ASSERT_NE(h, 0u);
  // A channel can be taken by one owner at a time, and channel numbers end at 7.
  EXPECT_EQ(vmm::VDMAD_Virtualize_Channel(3, nullptr), 0u);
  EXPECT_EQ(vmm::VDMAD_Virtualize_Channel(8, nullptr), 0u);
  vmm::VDMAD_Set_Region_Info(h, 0, true, 0xC0010000u, 4, 0x200000);
  vmm::VDMAD_Set_Phys_State(h, vmm::kSysVmHandle, 0x44, 0);
  // The controller counts transfers minus one, so a region of 4 bytes reads back as 3.
  EXPECT_EQ(vmm::VDMAD_Get_Phys_Count(h, vmm::kSysVmHandle), 3u);
  EXPECT_EQ(board_.dma().Mode(3), 0x44);
  // Setting the state programs the channel but leaves it masked; transfers need the separate
  // unmask below.
  EXPECT_TRUE(board_.dma().IsMasked(3));
  vmm::VDMAD_UnMask_Channel(h, vmm::kSysVmHandle);
  sim::DmaCycle last;
  {
    std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
    for (int i = 0; i < 4; ++i) last = board_.dma().DeviceToMemory(3, static_cast<std::uint8_t>(i));
  }
  EXPECT_TRUE(last.terminal_count);
  // The count goes 3, 2, 1, 0 and wraps to 0xFFFF on the fourth transfer, the one that signals
  // terminal count.
  EXPECT_EQ(vmm::VDMAD_Get_Phys_Count(h, vmm::kSysVmHandle), 0xFFFFu);
  vmm::VDMAD_Unvirtualize_Channel(h);
  EXPECT_FALSE(platform_.DmaChannelVirtualized(3));
  // The handle still names the channel.
  vmm::VDMAD_Set_Phys_State(h, vmm::kSysVmHandle, 0x44, 0);
  EXPECT_EQ(vmm::VDMAD_Get_Phys_Count(h, vmm::kSysVmHandle), 3u);
  EXPECT_EQ(vmm::VDMAD_Get_Phys_Count(0, vmm::kSysVmHandle), 0xFFFFu);
  EXPECT_NE(vmm::VDMAD_Virtualize_Channel(3, nullptr), 0u);
}

// --- VWIN32 ----------------------------------------------------------------------------

TEST(Vwin32Test, RingZeroHandlesSetAndCloseTheClientsEvents) {
  // A manual-reset event stays set after a wait, so the check below does not consume the signal.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The count is compared with its earlier value, so handles left open elsewhere do not affect the
  // test.
  const std::uint32_t before = vmm::OpenVxDHandleCount();
  const vmm::RING0EVENT r0 = vmm::OpenVxDHandle(event);
  ASSERT_NE(r0, 0u);
  EXPECT_NE(vmm::_VWIN32_SetWin32Event(r0), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_NE(vmm::_VWIN32_CloseVxDHandle(r0), 0u);
  // After the first close the ring-0 handle is dead: closing it again and setting through it both
  // return 0.
  EXPECT_EQ(vmm::_VWIN32_CloseVxDHandle(r0), 0u);
  EXPECT_EQ(vmm::_VWIN32_SetWin32Event(r0), 0u);
  EXPECT_EQ(vmm::OpenVxDHandleCount(), before);
  EXPECT_EQ(vmm::OpenVxDHandle(nullptr), 0u);
  // The client's handle is its own: still usable.
  EXPECT_TRUE(ResetEvent(event));
  CloseHandle(event);
}

TEST(Vwin32Test, ByNameTheTableKeepsItsOwnHandle) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "VXD_TEST_EVENT_7");
  const vmm::RING0EVENT r0 = vmm::OpenVxDHandleByName("VXD_TEST_EVENT_7");
  ASSERT_NE(r0, 0u);
  // A second handle is needed because the client's own is closed next, and the wait below must
  // still have something to wait on.
  HANDLE watcher = OpenEventA(SYNCHRONIZE, FALSE, "VXD_TEST_EVENT_7");
  CloseHandle(event);  // the client lets go; the driver's handle still works
  EXPECT_NE(vmm::_VWIN32_SetWin32Event(r0), 0u);
  EXPECT_EQ(WaitForSingleObject(watcher, 0), WAIT_OBJECT_0);
  EXPECT_NE(vmm::_VWIN32_CloseVxDHandle(r0), 0u);
  CloseHandle(watcher);
  EXPECT_EQ(vmm::OpenVxDHandleByName("VXD_TEST_NO_SUCH_EVENT"), 0u);
}

// --- Devices ------------------------------------------------------------------------------

std::vector<std::uint32_t>* g_messages = nullptr;
bool g_reset = false;
// Logs each message, and for a request its control code too. It returns the code plus 100, so the
// caller can check that the result comes back: 5 gives 105.
std::uint32_t RecordingControl(std::uint32_t message, vmm::DiocParameters* params) {
  g_messages->push_back(message);
  if (message == vmm::kW32DeviceIoControl) {
    // A request that schedules a global event: it runs when the request
    // returns, before the caller sees the result.
    vmm::Schedule_Global_Event([](vmm::VMHANDLE, void*) { g_messages->push_back(0xEE); }, nullptr);
    g_messages->push_back(params->io_control_code);
    return params->io_control_code + 100;
  }
  return 0;
}

TEST_F(PlatformTest, DevicesLoadReceiveRequestsAndUnload) {
  std::vector<std::uint32_t> messages;
  // Must be set before the device loads, because loading already sends a message to
  // RecordingControl, which writes through this pointer.
  g_messages = &messages;
  g_reset = false;
  const vmm::DeviceDescriptor device = {{'T', 'E', 'S', 'T', ' ', ' ', ' ', ' '},
                                        1,
                                        0,
                                        vmm::kUndefinedDeviceId,
                                        vmm::kUndefinedInitOrder,
                                        RecordingControl,
                                        nullptr,
                                        nullptr,
                                        vmm::kSdkVersion40,
                                        0,
                                        [] { g_reset = true; }};
  EXPECT_EQ(vmm::DeviceIoControl(device, 5, nullptr, 0, nullptr, 0), 2u);  // not loaded
  ASSERT_TRUE(vmm::LoadDevice(device));
  EXPECT_TRUE(g_reset);
  // A device that is loaded cannot be loaded again, and the refused attempt sends no second init
  // message, as the list below shows.
  EXPECT_FALSE(vmm::LoadDevice(device));
  EXPECT_EQ(vmm::DeviceIoControl(device, 5, nullptr, 0, nullptr, 0), 105u);
  EXPECT_TRUE(vmm::UnloadDevice(device));
  EXPECT_FALSE(vmm::DeviceLoaded(device));
  // The code 5 comes before the event's 0xEE marker because the event waits for the request to
  // return. The request made before loading left no trace.
  EXPECT_EQ(messages,
            (std::vector<std::uint32_t>{vmm::kSysDynamicDeviceInit, vmm::kW32DeviceIoControl, 5,
                                        0xEE, vmm::kSysDynamicDeviceExit}));
  g_messages = nullptr;
}

}  // namespace
