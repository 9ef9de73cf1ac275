// DMA acquisition through the driver: buffers below 16 MB, the simulated DMA
// controller filling them, terminal-count interrupts, re-arming, overrun and
// the progress read from the remaining count.
#include <gtest/gtest.h>

#include <vector>

#include "paced_card.h"
#include "platform/vmm/vdmad.h"
#include "vxd/requests.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

constexpr std::uint16_t kBase = 0x300;
constexpr int kIrq = 5;
constexpr int kChannel = 3;
constexpr sim::Nanos kPeriod = 100 * sim::kMicrosecond;  // 10 kHz

class DmaAcqTest : public VxdTest {
 protected:
  DmaAcqTest() : card_(machine_, kBase, kIrq, kChannel) {}

  qeltrbs::DmaBufferAllocRecord Alloc(std::uint32_t slot, std::uint32_t bytes, bool cyclic) {
    // The address starts as 0xAAAA so that a test can tell a field the driver wrote from one it
    // left alone. The request itself returns 0 even when no memory was found, so callers must look
    // at failure_flag.
    qeltrbs::DmaBufferAllocRecord r{slot, bytes, 0xAAAA, 0xAAAA, cyclic, 0};
    EXPECT_EQ(Send(qeltrbs::kDmaBufferAlloc, r), 0u);
    return r;
  }
  std::uint32_t Start(std::uint32_t slot, std::uint32_t count, bool events,
                      std::uint32_t event_count = 0, std::uint16_t mask = 0,
                      std::uint32_t* failure = nullptr, std::uint16_t channel = kChannel) {
    qeltrbs::DmaAcqStartRecord r{};
    r.slot = slot;
    r.irq_number = kIrq;
    r.dma_channel = channel;
    r.sample_count = count;
    r.base_address = kBase;
    r.event_count = event_count;
    r.board_id = 177;
    // Neither 0 nor 1, so a start that forgets to write the flag is noticed. The request's own
    // result is returned and the flag goes out through `failure`.
    r.failure_flag = 0xAA;
    r.events_enabled = events;
    r.event_type_mask = mask;
    const std::uint32_t result = Send(qeltrbs::kDmaAcqStart, r);
    if (failure) *failure = r.failure_flag;
    return result;
  }
  // Copies `bytes` of the slot's DMA buffer into a fresh client buffer of
  // `room` bytes.
  std::vector<std::uint8_t> Copy(std::uint32_t slot, std::uint32_t bytes, std::uint32_t room,
                                 std::uint32_t* result = nullptr) {
    // The fill shows how far the copy went: bytes not written stay 0xEE.
    std::vector<std::uint8_t> out(room, 0xEE);
    const std::uint32_t address = platform_.MapClientBuffer(out.data(), out.size());
    qeltrbs::DmaDataCopyRecord r{slot, bytes, address};
    const std::uint32_t rc = Send(qeltrbs::kDmaDataCopy, r);
    if (result) *result = rc;
    // The mapping is removed before the vector is returned, so no client address outlives the
    // call.
    platform_.UnmapClientBuffer(address);
    return out;
  }
  void StartCard() {
    // Noted just before the card starts, as RunToConversion measures from here.
    start_time_ = machine_.clock().Now();
    card_.Start(PacedCard::Mode::kDma, kPeriod);
  }
  void RunToConversion(std::uint64_t n) {
    // Stops half a period after conversion n, so that exactly n have happened and rounding cannot
    // add or lose one. For n = 1000 that is 100.05 ms after the start.
    machine_.clock().AdvanceTo(start_time_ + n * kPeriod + kPeriod / 2);
  }
  static std::uint16_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    // The low byte comes first: 0x34, 0x12 reads as 0x1234.
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }

  PacedCard card_;
  sim::Nanos start_time_ = 0;
};

TEST_F(DmaAcqTest, BufferAllocationInWholeAlignedPagesBelowSixteenMegabytes) {
  struct Case {
    std::uint32_t bytes;
    std::uint32_t pages;
  };
  // Sizes round up to whole pages, so 8193 bytes take three and a single byte takes one.
  for (const Case& c : {Case{8192, 2}, Case{8193, 3}, Case{4096, 1}, Case{1, 1}, Case{65536, 16}}) {
    const auto r = Alloc(0, c.bytes, false);
    EXPECT_EQ(r.failure_flag, 0u) << c.bytes;
    ASSERT_NE(r.address, 0u) << c.bytes;
    EXPECT_EQ(r.address, Slot(0).dma_buffer_address);
    EXPECT_NE(vmm::LinearToHost(r.address, c.pages * 4096), nullptr) << c.bytes;
    // One byte more than the pages hold is out of reach, which fixes the block's extent exactly.
    EXPECT_EQ(vmm::LinearToHost(r.address, c.pages * 4096 + 1), nullptr) << c.bytes;
    const std::uint32_t physical = Slot(0).dma_buffer_physical;
    // The controller cannot carry from one 64 KB page into the next. A block that starts on such a
    // boundary and has at most 16 pages never needs it to.
    EXPECT_EQ(physical % 0x10000, 0u);
    EXPECT_LE(physical + c.pages * 4096, 16u << 20);
    // The slot keeps the size as asked, not rounded up. The copy request is limited by this
    // figure.
    EXPECT_EQ(Slot(0).dma_buffer_size, c.bytes);
    EXPECT_EQ(platform_.allocated_blocks(), 1u);  // each allocation replaces the last
  }
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 0), 0u);
  EXPECT_EQ(platform_.allocated_blocks(), 0u);
  EXPECT_EQ(Slot(0).dma_buffer_address, 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 0), 0u);  // nothing left to free
}

TEST_F(DmaAcqTest, FailedAllocationIsReportedInTheRecordOnly) {
  for (std::uint32_t bytes : {0u, 17u << 20}) {  // 0 asks for 4 GB
    const auto r = Alloc(1, bytes, false);
    EXPECT_EQ(r.failure_flag, 1u) << bytes;
    EXPECT_EQ(r.address, 0xAAAAu) << bytes;
  }
  // The failed request leaves no handle in the slot, and the start that follows is refused for
  // want of a buffer.
  EXPECT_EQ(Slot(1).dma_memory_handle, 0u);
  std::uint32_t failure = 0;
  EXPECT_EQ(Start(1, 100, false, 0, 0, &failure), 87u);  // no buffer to fill
  EXPECT_EQ(failure, 1u);
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
}

// One pass moves the start's samples, not the whole allocation: the
// terminal count comes after `count` conversions and the progress counts
// from it. A count the buffer cannot hold is refused before anything is
// hooked.
TEST_F(DmaAcqTest, TransferLengthIsTheStartsCount) {
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 177, ev), 0u);
  ASSERT_EQ(Alloc(0, 8192 * 2, false).failure_flag, 0u);
  std::uint32_t failure = 0;
  // 8193 samples are 16386 bytes and the buffer holds 16384, so the count is one sample too large.
  EXPECT_EQ(Start(0, 8193, true, 0, 0, &failure), 87u);
  EXPECT_EQ(failure, 1u);
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  EXPECT_FALSE(platform_.DmaChannelVirtualized(kChannel));

  ASSERT_EQ(Start(0, 4096, true, 0, 0, &failure), 0u);
  // The count covers the 4096 samples asked for, 8192 bytes minus one, although the buffer is
  // twice that size.
  EXPECT_EQ(board_.dma().CurrentCount(kChannel), 4096 * 2 - 1);
  StartCard();
  RunToConversion(1000);
  EXPECT_EQ(Status(0).position, 1000u);
  RunToConversion(4095);
  EXPECT_EQ(Status(0).stopped, 0);
  // The wait lets virtual time run on from conversion 4095 until the event is set. The card having
  // made exactly 4096 conversions shows that the stop came at terminal count.
  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 2000), WAIT_OBJECT_0);
  EXPECT_EQ(card_.conversions(), 4096u);
  EXPECT_EQ(Status(0).position, 4096u);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 0), 0u);
}

TEST_F(DmaAcqTest, OneShotEndsAtTerminalCount) {
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 177, ev), 0u);
  ASSERT_EQ(Alloc(0, 4096 * 2, false).failure_flag, 0u);
  std::uint32_t failure = 0xAA;
  ASSERT_EQ(Start(0, 4096, true, 0, 0, &failure), 0u);
  EXPECT_EQ(failure, 0u);
  EXPECT_TRUE(platform_.DmaChannelVirtualized(kChannel));
  EXPECT_EQ(board_.dma().Mode(kChannel), 0x44);
  EXPECT_FALSE(board_.dma().IsMasked(kChannel));
  // Clears what the start wrote, so the list checked below holds only the writes made at terminal
  // count.
  card_.ClearWrites();
  StartCard();

  RunToConversion(1000);
  auto s = Status(0);
  EXPECT_EQ(s.stopped, 0);
  // 1000 samples have moved 2000 bytes, which leaves 6191 on the count.
  EXPECT_EQ(board_.dma().CurrentCount(kChannel), 8191 - 2000);

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 2000), WAIT_OBJECT_0);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kBufferChangeHandle));
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
  EXPECT_EQ(card_.conversions(), 4096u);
  s = Status(0);
  EXPECT_EQ(s.stopped, 1);
  EXPECT_EQ(s.ready_half, 2);
  EXPECT_EQ(s.position, 4096u);
  // At terminal count: pacer held, control 1, interrupt cleared.
  const auto& w = card_.writes();
  // Each pair is a register offset from the base and the value written, in order. The pacer is
  // stopped before the interrupt is cleared.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (std::pair<std::uint16_t, std::uint8_t>{10, 1}));
  EXPECT_EQ(w[1], (std::pair<std::uint16_t, std::uint8_t>{9, 1}));
  EXPECT_EQ(w[2], (std::pair<std::uint16_t, std::uint8_t>{8, 0}));
  EXPECT_TRUE(board_.dma().IsMasked(kChannel));  // no auto-initialisation

  const auto data = Copy(0, 8192, 8192);
  for (std::uint32_t k = 0; k < 4096; ++k) {
    ASSERT_EQ(WordAt(data, k), PacedCard::SampleWord(k)) << k;
  }
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
  EXPECT_FALSE(platform_.DmaChannelVirtualized(kChannel));
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 0), 0u);
}

TEST_F(DmaAcqTest, CyclicReArmsAndASecondPassWithoutCopyIsAnOverrun) {
  struct Case {
    bool copy_between;
    bool overrun;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    ClientEvents ev;
    ASSERT_EQ(SetupEvents(0, 177, ev), 0u);
    ASSERT_EQ(Alloc(0, 1024 * 2, true).failure_flag, 0u);
    // The card goes on numbering its samples across the two cases, so the expected words are
    // counted from here and not from 0.
    const std::uint64_t first = card_.conversions();
    ASSERT_EQ(Start(0, 1024, true, 1024, 1), 0u);
    StartCard();
    RunToConversion(1024);
    // Take also resets the event, so the same check after the second pass can only see a new
    // signal.
    EXPECT_TRUE(ev.Take(qeltrbs::kBufferChangeHandle));
    EXPECT_TRUE(ev.Take(qeltrbs::kInterruptHandle));
    EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
    EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));
    // Set when a pass completes and cleared by a copy. If it is still set at the next terminal
    // count, that pass has overwritten data the client never fetched, and the overrun event is
    // set.
    EXPECT_EQ(Slot(0).dma_buffer_full, 1);
    // Re-armed for the next pass.
    EXPECT_FALSE(board_.dma().IsMasked(kChannel));
    EXPECT_EQ(board_.dma().CurrentCount(kChannel), 2047);
    if (c.copy_between) {
      const auto data = Copy(0, 2048, 2048);
      // Copied before the second pass starts to write, so the words are still those of the first:
      // conversions first to first + 1023.
      EXPECT_EQ(WordAt(data, 0), PacedCard::SampleWord(first));
      EXPECT_EQ(WordAt(data, 1023), PacedCard::SampleWord(first + 1023));
      EXPECT_EQ(Slot(0).dma_buffer_full, 0);
    }
    RunToConversion(2048);
    EXPECT_TRUE(ev.Take(qeltrbs::kBufferChangeHandle));
    EXPECT_EQ(ev.Take(qeltrbs::kOverrunHandle), c.overrun) << c.copy_between;
    EXPECT_EQ(Status(0).stopped, 0);
    // The second pass overwrote the buffer from its start.
    const auto data = Copy(0, 2048, 2048);
    EXPECT_EQ(WordAt(data, 0), PacedCard::SampleWord(first + 1024));
    EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
    EXPECT_TRUE(ev.Take(qeltrbs::kTerminatedHandle));  // cyclic: always
    EXPECT_EQ(InUse(0), 0);
    // The slot is released so that the next case can hand over its own events.
    EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 0), 0u);
  }
}

TEST_F(DmaAcqTest, StatusPositionFromTheRemainingCount) {
  ASSERT_EQ(Alloc(0, 8192, false).failure_flag, 0u);
  ASSERT_EQ(Start(0, 4096, false), 0u);
  qeltrbs::Data().slots[0].ready_half = 2;  // as a handler would have left it
  struct Case {
    std::uint16_t remaining;
    std::uint32_t position;
    std::uint16_t ready_half;
  };
  // The positions fit 4096 - (count + 1) / 2, rounding down, with the sum wrapping at 16 bits. For
  // 6000 that is 4096 - 3000 = 1096, and for 0xFFFF the sum wraps to 0 and gives 4096. From 2048
  // on the ready half is 1; below that, and at the full 4096, the stored 2 is expected.
  const Case cases[] = {
      {4096, 2048, 1},    // 2048 samples left: past the half point
      {6000, 1096, 2},    // before the half point: the handler's ready half
      {0xFFFF, 4096, 2},  // terminal count: the whole buffer
      {8180, 6, 2},       // just re-armed: below 10
      {2, 4095, 1},
      // The count is the bytes still to move minus one: a whole number of
      // samples moved leaves it odd.
      {8191, 0, 2},  // nothing moved yet: below 10, so the ready half stays
      {6191, 1000, 2},
      {4095, 2048, 1},  // exactly at the half point
      {1, 4095, 1},     // the last sample still to come
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
      // The count is set directly and the card is not running, so it stays put until the status
      // request reads it.
      board_.dma().SetCount(kChannel, c.remaining);
    }
    const auto s = Status(0);
    EXPECT_EQ(s.position, c.position) << c.remaining;
    EXPECT_EQ(s.ready_half, c.ready_half) << c.remaining;
    EXPECT_EQ(s.stopped, 0);
  }
  // The same count of 6000 gave 2 above only because 2 was stored. With 0 stored, the status
  // reports 0.
  qeltrbs::Data().slots[0].ready_half = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
    board_.dma().SetCount(kChannel, 6000);
  }
  EXPECT_EQ(Status(0).ready_half, 0);
}

TEST_F(DmaAcqTest, InterruptBeforeTerminalCountPlainLeavesItEventsClaimIt) {
  struct Case {
    bool events;
    std::uint64_t reflected;
    bool still_pending;
  };
  for (const Case& c : {Case{false, 1, true}, Case{true, 0, false}}) {
    ASSERT_EQ(Alloc(0, 8192, false).failure_flag, 0u);
    ASSERT_EQ(Start(0, 4096, c.events), 0u);
    // The counter is not reset between the cases, so only the difference is compared.
    const std::uint64_t before = platform_.reflected_interrupts(kIrq);
    {
      std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
      // A count of 500 means the transfer is still under way, so the interrupt is not a terminal
      // count.
      board_.dma().SetCount(kChannel, 500);
    }
    card_.RaiseInterrupt();
    EXPECT_EQ(platform_.reflected_interrupts(kIrq) - before, c.reflected) << c.events;
    // Bit 0x10 at offset 8 shows the card's interrupt as pending. Without events the driver passes
    // the interrupt on and leaves the bit set; with events it claims the interrupt and clears it.
    // The transfer goes on in both cases.
    EXPECT_EQ((vmm::Simulate_VM_IO(vmm::kByteInput, kBase + 8, 0) & 0x10) != 0, c.still_pending)
        << c.events;
    EXPECT_EQ(Status(0).stopped, 0);
    EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  }
}

TEST_F(DmaAcqTest, DataCopyNeverReadsPastTheBuffer) {
  const auto r = Alloc(2, 5000, false);
  ASSERT_EQ(r.failure_flag, 0u);
  auto* dma = static_cast<std::uint8_t*>(vmm::LinearToHost(r.address, 8192));
  ASSERT_NE(dma, nullptr);
  // Both pages are filled, including the bytes beyond the 5000 asked for. Reading one too many
  // would show: the byte at 5000 is 0xB8, not the 0xEE fill.
  for (int i = 0; i < 8192; ++i) dma[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    std::uint32_t asked;
    std::uint32_t copied;
  };
  for (const Case& c :
       {Case{4099, 4099}, Case{5000, 5000}, Case{6000, 5000}, Case{0, 0}, Case{0xFFFFFFFF, 5000}}) {
    std::uint32_t result = 1;
    // The room of 7000 exceeds the slot's 5000 bytes, so the slot's size and not the destination
    // sets the limit. A larger request is cut short and still returns 0. The 4099 case checks that
    // the odd bytes at the end are copied too.
    const auto out = Copy(2, c.asked, 7000, &result);
    EXPECT_EQ(result, 0u) << c.asked;
    for (std::uint32_t i = 0; i < 7000; ++i) {
      const std::uint8_t expected = i < c.copied ? static_cast<std::uint8_t>(i * 7) : 0xEE;
      ASSERT_EQ(out[i], expected) << c.asked << " at " << i;
    }
  }
  // A destination that is not the client's memory (or too short) is refused.
  qeltrbs::DmaDataCopyRecord bad{2, 100, 0x00123400};
  EXPECT_EQ(Send(qeltrbs::kDmaDataCopy, bad), 87u);
  std::uint32_t result = 0;
  // The destination is mapped, but for 100 bytes only. The 200 asked for do not fit, and the
  // request is refused instead of being cut.
  Copy(2, 200, 100, &result);
  EXPECT_EQ(result, 87u);
  // No buffer: nothing to copy.
  EXPECT_EQ(SendSlot(qeltrbs::kDmaBufferFree, 2), 0u);
  // With the buffer freed the request succeeds and writes nothing, so a result of 0 does not prove
  // that data arrived.
  const auto out = Copy(2, 100, 100, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(DmaAcqTest, StopAndTerminateReleaseOncePerVirtualization) {
  ASSERT_EQ(Alloc(0, 8192, false).failure_flag, 0u);
  ASSERT_EQ(Start(0, 4096, false), 0u);
  card_.ClearWrites();
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_FALSE(platform_.DmaChannelVirtualized(kChannel));
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  EXPECT_EQ(InUse(0), 0);
  // The full order of writes for a stop, as offset and value. It differs from the three writes
  // made at terminal count.
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {
      {20, 0}, {6, 0}, {9, 0}, {8, 0}, {10, 1}};
  EXPECT_EQ(card_.writes(), expected);

  // Slot 1 takes the channel; stopping or terminating slot 0 again must not
  // give slot 1's channel away.
  ASSERT_EQ(Alloc(1, 8192, false).failure_flag, 0u);
  // Possible only because the stop gave back both the line and the channel: slot 1 uses the same
  // ones.
  ASSERT_EQ(Start(1, 4096, false), 0u);
  // Slot 0 no longer holds a channel handle, so this second stop must release nothing. If it acted
  // on the channel number, slot 1's transfer would lose its channel, which the next two checks
  // would show.
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_TRUE(platform_.DmaChannelVirtualized(kChannel));
  EXPECT_FALSE(board_.dma().IsMasked(kChannel));
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 1), 0u);
  EXPECT_FALSE(platform_.DmaChannelVirtualized(kChannel));
  // The handle goes back to 0 on release, which keeps a repeated stop or terminate from releasing
  // the channel twice.
  EXPECT_EQ(Slot(1).dma_handle, 0u);
}

TEST_F(DmaAcqTest, BusyChannelFailsTheStartWithTheLineStillHooked) {
  // The channel is taken from outside the driver, so the start gets as far as hooking the line and
  // then fails.
  const vmm::DMAHANDLE taken = vmm::VDMAD_Virtualize_Channel(kChannel, nullptr);
  ASSERT_NE(taken, 0u);
  ASSERT_EQ(Alloc(0, 8192, false).failure_flag, 0u);
  std::uint32_t failure = 0;
  EXPECT_EQ(Start(0, 4096, false, 0, 0, &failure), 1119u);
  EXPECT_EQ(failure, 1u);
  EXPECT_TRUE(platform_.IrqHooked(kIrq));
  // The failed start keeps the slot in use and the line hooked. The client must still terminate
  // the slot to get the line back.
  EXPECT_EQ(InUse(0), 1);
  EXPECT_EQ(SendSlot(qeltrbs::kDmaAcqTerminate, 0), 0u);
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  // The slot never obtained the channel, so terminating it must leave the other owner's claim in
  // place.
  EXPECT_TRUE(platform_.DmaChannelVirtualized(kChannel));  // still the other owner's
  vmm::VDMAD_Unvirtualize_Channel(taken);
}

}  // namespace
}  // namespace vxdtest
