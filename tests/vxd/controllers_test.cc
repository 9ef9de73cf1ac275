// The simulated PC's interrupt controller, DMA controller, physical memory
// and linear address space.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/controllers/dma_controller.h"
#include "sim/controllers/interrupt_controller.h"
#include "sim/controllers/linear_space.h"
#include "sim/controllers/physical_memory.h"

namespace {

// --- Interrupt controller ---------------------------------------------------------

class PicTest : public ::testing::Test {
 protected:
  PicTest() {
    // The acceptor notes the line before running the hook, so accepted_ keeps the order of
    // acceptance even when the hook raises another line. It sends no end of interrupt itself: an
    // accepted line stays in service until the test or the hook ends it.
    pic_.SetAcceptor([this](int irq) {
      accepted_.push_back(irq);
      if (on_accept_) on_accept_(irq);
    });
  }
  sim::InterruptController pic_;
  std::vector<int> accepted_;
  // Empty unless a test sets it, which is why the acceptor checks it before the call.
  std::function<void(int)> on_accept_;
};

TEST_F(PicTest, MaskedLineWaitsAndIsDeliveredOnUnmask) {
  pic_.SetLine(5, true);
  EXPECT_TRUE(accepted_.empty());
  EXPECT_TRUE(pic_.Requested(5));
  pic_.Unmask(5);
  EXPECT_EQ(accepted_, std::vector<int>{5});
  EXPECT_TRUE(pic_.InService(5));
  EXPECT_FALSE(pic_.Requested(5));
}

TEST_F(PicTest, EdgeTriggeredOneInterruptPerRisingEdge) {
  pic_.Unmask(5);
  pic_.SetLine(5, true);
  // Ending the interrupt while the line is still high must not deliver it again. Only a low level
  // followed by a high one makes the next request.
  pic_.EndOfInterrupt(5);
  pic_.SetLine(5, true);  // still high: no new edge
  EXPECT_EQ(accepted_.size(), 1u);
  pic_.SetLine(5, false);
  pic_.SetLine(5, true);
  EXPECT_EQ(accepted_.size(), 2u);
}

TEST_F(PicTest, InServiceLineBlocksItselfUntilEndOfInterrupt) {
  pic_.Unmask(5);
  pic_.SetLine(5, true);
  // The fall and second rise leave one request waiting behind the interrupt in service.
  // EndOfInterrupt delivers it at once, so the count goes from 1 to 2 without another edge.
  pic_.SetLine(5, false);
  pic_.SetLine(5, true);  // a second edge while in service
  EXPECT_EQ(accepted_.size(), 1u);
  pic_.EndOfInterrupt(5);
  EXPECT_EQ(accepted_.size(), 2u);
}

TEST_F(PicTest, RequestDroppedWhenLineFallsBeforeAcknowledge) {
  pic_.SetLine(7, true);
  // The request follows the line until it is acknowledged: the fall withdraws it, and the later
  // unmask finds nothing to deliver.
  pic_.SetLine(7, false);
  pic_.Unmask(7);
  EXPECT_TRUE(accepted_.empty());
}

TEST(PicPriorityTest, PendingRequestsComeOutInTheCascadedPairsOrder) {
  sim::InterruptController pic;  // no processor yet: requests wait
  for (int irq : {7, 3, 5, 10, 1, 15}) {
    pic.Unmask(irq);
    pic.SetLine(irq, true);
  }
  std::vector<int> accepted;
  pic.SetAcceptor([&](int irq) {
    accepted.push_back(irq);
    pic.EndOfInterrupt(irq);
  });
  EXPECT_EQ(accepted, (std::vector<int>{1, 10, 15, 3, 5, 7}));
}

TEST_F(PicTest, HigherPriorityInServiceBlocksLowerOnly) {
  pic_.Unmask(3);
  pic_.Unmask(7);
  pic_.Unmask(1);
  pic_.SetLine(3, true);
  pic_.SetLine(7, true);
  EXPECT_EQ(accepted_, std::vector<int>{3});
  pic_.SetLine(1, true);  // higher than 3: taken while 3 is in service
  EXPECT_EQ(accepted_, (std::vector<int>{3, 1}));
  // Ending 1 does not free 7 yet, because 3 is still in service and outranks it. Ending 3 does,
  // and 7 comes out last.
  pic_.EndOfInterrupt(1);
  pic_.EndOfInterrupt(3);
  EXPECT_EQ(accepted_, (std::vector<int>{3, 1, 7}));
}

TEST_F(PicTest, AcceptorIsNotReentered) {
  pic_.Unmask(5);
  pic_.Unmask(6);
  int depth = 0;
  int max_depth = 0;
  on_accept_ = [&](int irq) {
    ++depth;
    max_depth = std::max(max_depth, depth);
    if (irq == 5) pic_.SetLine(6, true);  // arrives while the handler runs
    pic_.EndOfInterrupt(irq);
    --depth;
  };
  pic_.SetLine(5, true);
  EXPECT_EQ(accepted_, (std::vector<int>{5, 6}));
  EXPECT_EQ(max_depth, 1);
}

TEST_F(PicTest, OutOfRangeLinesAreIgnored) {
  // The valid lines are 0 to 15, so these are the nearest values on either side.
  for (int irq : {-1, 16}) {
    pic_.Unmask(irq);
    pic_.SetLine(irq, true);
  }
  EXPECT_TRUE(accepted_.empty());
}

TEST_F(PicTest, BusIrq2ArrivesOnLineNine) {
  pic_.Unmask(2);  // the cascade itself: not maskable as a device line
  pic_.SetLine(2, true);
  EXPECT_TRUE(accepted_.empty());
  pic_.Unmask(9);
  EXPECT_EQ(accepted_, std::vector<int>{9});
}

// --- DMA controller -----------------------------------------------------------------

class DmaTest : public ::testing::Test {
 protected:
  // Declared before dma_, which is built on a reference to it. Members are constructed in this
  // order.
  sim::PhysicalMemory memory_;
  sim::DmaController dma_{memory_};

  void Program(int channel, std::uint32_t address, std::uint16_t count, std::uint8_t mode) {
    dma_.SetMode(channel, mode);
    dma_.SetAddress(channel, address);
    dma_.SetCount(channel, count);
    // Unmasking comes last, so the channel accepts no byte before its mode, address and count are
    // all set. The count is the number of bytes minus one.
    dma_.Unmask(channel);
  }
};

TEST_F(DmaTest, MovesCountPlusOneBytesThenTerminalCount) {
  Program(3, 0x120000, 3, 0x44 | 3);
  std::vector<sim::DmaCycle> cycles;
  // Five bytes are offered to a channel programmed with 3, which moves four. The fourth cycle
  // reports terminal count and masks the channel, so the fifth is counted as lost.
  for (std::uint8_t b = 1; b <= 5; ++b) cycles.push_back(dma_.DeviceToMemory(3, b));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(cycles[i].transferred) << i;
  EXPECT_FALSE(cycles[2].terminal_count);
  EXPECT_TRUE(cycles[3].terminal_count);
  EXPECT_FALSE(cycles[4].transferred);  // masked itself at terminal count
  // The count goes 3, 2, 1, 0 and then wraps to 0xFFFF, so this value and not 0 marks a finished
  // transfer.
  EXPECT_EQ(dma_.CurrentCount(3), 0xFFFF);
  EXPECT_TRUE(dma_.TerminalCount(3));
  EXPECT_TRUE(dma_.IsMasked(3));
  EXPECT_EQ(dma_.lost_bytes(3), 1u);
  std::uint8_t data[4];
  ASSERT_TRUE(memory_.Read(0x120000, data, 4));
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 4);
}

TEST_F(DmaTest, RemainingCountStepsDownPerByte) {
  Program(1, 0x130000, 99, 0x44);
  for (int i = 0; i < 10; ++i) dma_.DeviceToMemory(1, 0);
  // Ten bytes take the count from 99 to 89 and move the address up by 10, to 0x13000A.
  EXPECT_EQ(dma_.CurrentCount(1), 89);
  EXPECT_EQ(dma_.CurrentAddress(1), 0x13000Au);
}

TEST_F(DmaTest, AutoInitialisationReloads) {
  Program(1, 0x130000, 1, 0x54);
  dma_.DeviceToMemory(1, 0xA);
  // The second byte ends the two-byte pass. The address and count then reload and the channel
  // stays unmasked, so the third byte, 0xC, lands on top of the first, 0xA.
  EXPECT_TRUE(dma_.DeviceToMemory(1, 0xB).terminal_count);
  EXPECT_FALSE(dma_.IsMasked(1));
  EXPECT_EQ(dma_.CurrentCount(1), 1);
  dma_.DeviceToMemory(1, 0xC);
  std::uint8_t first = 0;
  memory_.Read(0x130000, &first, 1);
  EXPECT_EQ(first, 0xC);
}

TEST_F(DmaTest, AddressWrapsWithinItsPage) {
  // The transfer starts on the last byte of a 64 KB page. Only the low 16 bits of the address
  // count up, so the second byte goes to 0x120000 instead of 0x130000. A buffer that crosses such
  // a boundary would be written in the wrong place.
  Program(3, 0x12FFFF, 1, 0x44);
  dma_.DeviceToMemory(3, 0x11);
  dma_.DeviceToMemory(3, 0x22);
  std::uint8_t at_page_start = 0;
  std::uint8_t next_page = 0;
  memory_.Read(0x120000, &at_page_start, 1);
  memory_.Read(0x130000, &next_page, 1);
  EXPECT_EQ(at_page_start, 0x22);
  EXPECT_EQ(next_page, 0);
}

TEST_F(DmaTest, UnprogrammedMaskedOrReadChannelsTakeNothing) {
  EXPECT_FALSE(dma_.DeviceToMemory(1, 0).transferred);  // never programmed
  Program(1, 0x130000, 10, 0x44);
  dma_.Mask(1);
  EXPECT_FALSE(dma_.DeviceToMemory(1, 0).transferred);
  Program(1, 0x130000, 10, 0x48);  // memory to device
  EXPECT_FALSE(dma_.DeviceToMemory(1, 0).transferred);
  EXPECT_FALSE(dma_.DeviceToMemory(9, 0).transferred);
  // The three refusals on channel 1 add up, and programming the channel again does not reset the
  // total. The byte offered to channel 9, which is out of range, is not charged to channel 1.
  EXPECT_EQ(dma_.lost_bytes(1), 3u);
}

// --- Physical memory ----------------------------------------------------------------

TEST(PhysicalMemoryTest, AllocationsAreAlignedInRangeAndAboveTheFirstMegabyte) {
  sim::PhysicalMemory memory;
  // Allocations are counted and returned in page numbers, not bytes. The mask 0x0F asks for those
  // low bits to be 0 in the first page number, so a block starts on a multiple of 16 pages, that
  // is 64 KB.
  auto a = memory.AllocatePages(2, 0x0F, 0, 0x1000);
  auto b = memory.AllocatePages(3, 0x0F, 0, 0x1000);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a % 16, 0u);
  EXPECT_EQ(*b % 16, 0u);
  EXPECT_GE(*a, sim::PhysicalMemory::kSystemPages);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(memory.PageUsed(*b + 2));
  // The three pages of b are b, b + 1 and b + 2. The next one stays free, so alignment does not
  // use up the pages after a block.
  EXPECT_FALSE(memory.PageUsed(*b + 3));
  EXPECT_FALSE(memory.AllocatePages(1, 0, 0x2000, 0x3000));  // beyond 16 MB
  EXPECT_FALSE(memory.AllocatePages(0, 0, 0, 0x1000));
}

TEST(PhysicalMemoryTest, FreedPagesAreReusedAndDoubleFreeRefused) {
  sim::PhysicalMemory memory;
  const std::uint32_t before = memory.free_page_count();
  auto a = memory.AllocatePages(16, 0x0F, 0, 0x1000);
  ASSERT_TRUE(a);
  EXPECT_EQ(memory.free_page_count(), before - 16);
  EXPECT_TRUE(memory.FreePages(*a, 16));
  // The second free must be refused and leave the free count alone, or pages handed out since
  // could be released under their new owner.
  EXPECT_FALSE(memory.FreePages(*a, 16));
  EXPECT_FALSE(memory.FreePages(0, 1));  // the system's first megabyte
  // With the same request and the same free pages, the search returns the block just given back.
  EXPECT_EQ(memory.AllocatePages(16, 0x0F, 0, 0x1000), a);
}

TEST(PhysicalMemoryTest, RunsOutOfContiguousPages) {
  sim::PhysicalMemory memory(2u << 20);  // 2 MB: 256 pages above the first megabyte
  // 2 MB is 512 pages, of which the first 256 belong to the system. This call takes the rest, so
  // even a single unaligned page fails afterwards.
  EXPECT_TRUE(memory.AllocatePages(256, 0, 0, 0x1000));
  EXPECT_FALSE(memory.AllocatePages(1, 0, 0, 0x1000));
}

// --- Linear space ---------------------------------------------------------------------

class LinearSpaceTest : public ::testing::Test {
 protected:
  // Declared before linear_, which refers to it.
  sim::PhysicalMemory memory_;
  sim::LinearSpace linear_{memory_};
};

TEST_F(LinearSpaceTest, ClientMappingKeepsThePageOffsetAndItsBounds) {
  std::vector<std::uint8_t> buffer(3000);
  const std::uint32_t a = linear_.MapClient(buffer.data(), buffer.size());
  ASSERT_NE(a, 0u);
  // Callers lock by page number (a >> 12) and add a & 0xFFF back to the view, which works only if
  // the mapping keeps the buffer's offset within its page.
  EXPECT_EQ(a & 0xFFF, reinterpret_cast<std::uintptr_t>(buffer.data()) & 0xFFF);
  EXPECT_GE(a, sim::LinearSpace::kPrivateBase);
  EXPECT_LT(a, sim::LinearSpace::kPrivateEnd);
  EXPECT_EQ(linear_.Translate(a, 3000), buffer.data());
  // Bounds are kept to the byte: the last byte, at 2999, translates alone, but a range of two from
  // there does not, even where it stays inside the same page.
  EXPECT_EQ(linear_.Translate(a + 2999, 1), buffer.data() + 2999);
  EXPECT_EQ(linear_.Translate(a + 2999, 2), nullptr);  // one byte past the buffer
  EXPECT_EQ(linear_.Translate(a - 1, 1), nullptr);
  EXPECT_EQ(linear_.MapClient(nullptr, 10), 0u);
  EXPECT_EQ(linear_.MapClient(buffer.data(), 0), 0u);
}

TEST_F(LinearSpaceTest, GlobalLockGivesASecondViewOfTheSameBytes) {
  std::vector<std::uint8_t> buffer(10000);
  const std::uint32_t a = linear_.MapClient(buffer.data(), buffer.size());
  const std::uint32_t first = a >> 12;
  const std::uint32_t count = ((a + 10000) >> 12) - first + 1;
  const std::uint32_t view = linear_.LockPages(first, count, true);
  ASSERT_NE(view, 0u);
  EXPECT_GE(view, sim::LinearSpace::kSharedBase);
  EXPECT_LT(view, sim::LinearSpace::kSharedEnd);
  const std::uint32_t ring0 = view + (a & 0xFFF);
  EXPECT_EQ(linear_.Translate(ring0 + 100, 2), buffer.data() + 100);
  EXPECT_EQ(linear_.LockCount(a), 1u);
  // A locked mapping cannot be removed, or its view would outlive the buffer. The unlock must name
  // the view's own first page and the exact page count, so count + 1 is refused and the lock stays
  // in place.
  EXPECT_FALSE(linear_.UnmapClient(a));  // locked
  EXPECT_FALSE(linear_.UnlockPages(view >> 12, count + 1, true));
  EXPECT_TRUE(linear_.UnlockPages(view >> 12, count, true));
  EXPECT_FALSE(linear_.UnlockPages(view >> 12, count, true));  // once per lock
  EXPECT_EQ(linear_.Translate(ring0, 2), nullptr);
  EXPECT_EQ(linear_.global_view_count(), 0u);
  EXPECT_TRUE(linear_.UnmapClient(a));
  EXPECT_EQ(linear_.Translate(a, 1), nullptr);
}

TEST_F(LinearSpaceTest, LockingUnmappedPagesFails) {
  EXPECT_EQ(linear_.LockPages(0x500, 1, true), 0u);
  std::vector<std::uint8_t> buffer(100);
  const std::uint32_t a = linear_.MapClient(buffer.data(), buffer.size());
  // 100 bytes touch at most two pages, so five run past the mapping. The lock is all or nothing:
  // no page is left counted as locked.
  EXPECT_EQ(linear_.LockPages(a >> 12, 5, true), 0u);  // runs past the mapping
  EXPECT_EQ(linear_.LockCount(a), 0u);
}

TEST_F(LinearSpaceTest, SystemPagesReachPhysicalMemory) {
  auto page = memory_.AllocatePages(2, 0x0F, 0, 0x1000);
  ASSERT_TRUE(page);
  const std::uint32_t linear = linear_.MapSystem(*page, 2);
  ASSERT_GE(linear, sim::LinearSpace::kSystemBase);
  const std::uint8_t byte = 0x5A;
  // Written by physical address and read back by linear address. Offset 4097 is the second byte of
  // the second page, so both pages must be mapped in order.
  memory_.Write((*page << 12) + 4097, &byte, 1);
  auto* p = static_cast<std::uint8_t*>(linear_.Translate(linear + 4097, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0x5A);
  // The two pages hold 8192 bytes. The range starts on the last of them and ends one byte beyond.
  EXPECT_EQ(linear_.Translate(linear + 8191, 2), nullptr);
  EXPECT_TRUE(linear_.UnmapSystem(linear));
  EXPECT_FALSE(linear_.UnmapSystem(linear));
}

// System pages may be unmapped while a ring-0 view of them is still locked;
// the view must then reach nothing, not whatever is mapped at the same
// linear pages next.
TEST_F(LinearSpaceTest, AViewOfUnmappedSystemPagesReachesNothing) {
  auto first = memory_.AllocatePages(1, 0x0F, 0, 0x1000);
  auto second = memory_.AllocatePages(1, 0x0F, 0, 0x1000);
  ASSERT_TRUE(first && second);
  const std::uint32_t linear = linear_.MapSystem(*first, 1);
  const std::uint32_t view = linear_.LockPages(linear >> 12, 1, true);
  ASSERT_NE(view, 0u);
  ASSERT_NE(linear_.Translate(view, 1), nullptr);
  EXPECT_TRUE(linear_.UnmapSystem(linear));
  // The second mapping has to land on the same linear page. Anywhere else, a view that looked up
  // the page by number would also find nothing and the last check would prove little.
  ASSERT_EQ(linear_.MapSystem(*second, 1), linear);  // the same linear page again
  EXPECT_EQ(linear_.Translate(view, 1), nullptr);
}

// A ring-0 view reaches exactly the buffer's bytes: not the rest of its
// first and last pages, which belong to no buffer.
TEST_F(LinearSpaceTest, AViewReachesOnlyTheBuffersBytes) {
  std::vector<std::uint8_t> storage(6000);
  // The buffer sits inside the storage with 100 bytes before it and 900 after. The bytes next to
  // it are therefore real memory, and refusing them is the view's doing.
  std::uint8_t* buffer = storage.data() + 100;
  const std::uint32_t length = 5000;
  const std::uint32_t a = linear_.MapClient(buffer, length);
  const std::uint32_t first = a >> 12;
  // The last page is that of the last byte, hence the minus one. With a page offset of 256, 256 +
  // 4999 = 5255 lies in the second page and count is 2.
  const std::uint32_t count = ((a + length - 1) >> 12) - first + 1;
  const std::uint32_t view = linear_.LockPages(first, count, true);
  ASSERT_NE(view, 0u);
  const std::uint32_t ring0 = view + (a & 0xFFF);
  struct Case {
    // Signed, so that a case can start one byte before the buffer.
    std::int64_t offset;  // from the buffer's first byte
    std::uint32_t bytes;
    bool reached;
  };
  const Case cases[] = {
      {0, length, true},  {0, length + 1, false}, {length - 2, 2, true}, {length - 1, 2, false},
      {length, 1, false}, {-1, 1, false},         {-1, 2, false},        {4000, 0, true},
  };
  for (const Case& c : cases) {
    void* expected = c.reached ? buffer + c.offset : nullptr;
    // The sum is formed in 64 bits and then narrowed, so offset -1 gives ring0 - 1. An empty range
    // inside the buffer still translates; a range that starts outside gives null even if it would
    // reach in.
    EXPECT_EQ(linear_.Translate(static_cast<std::uint32_t>(ring0 + c.offset), c.bytes), expected)
        << c.offset << "+" << c.bytes;
  }
  ASSERT_TRUE(linear_.UnlockPages(view >> 12, count, true));
  EXPECT_EQ(linear_.Translate(ring0, 1), nullptr);
}

// Many locked buffers at once, views made and removed in any order: each
// view reaches its own buffer until it is unlocked, then nothing.
TEST_F(LinearSpaceTest, ManyViewsEachReachTheirOwnBufferUntilUnlocked) {
  constexpr int kBuffers = 20;
  std::vector<std::vector<std::uint8_t>> buffers(kBuffers, std::vector<std::uint8_t>(300));
  std::vector<std::uint32_t> views;
  for (auto& b : buffers) {
    const std::uint32_t a = linear_.MapClient(b.data(), b.size());
    const std::uint32_t view = linear_.LockPages(a >> 12, 1, true);
    ASSERT_NE(view, 0u);
    views.push_back(view + (a & 0xFFF));
  }
  // Removes views 0, 3, 6 and so on up to 18, seven of the 20, leaving gaps between the views that
  // remain. The page number drops the buffer's offset, as the unlock expects.
  for (int i = 0; i < kBuffers; i += 3) ASSERT_TRUE(linear_.UnlockPages(views[i] >> 12, 1, true));
  for (int i = 0; i < kBuffers; ++i) {
    void* expected = i % 3 == 0 ? nullptr : buffers[i].data() + 10;
    EXPECT_EQ(linear_.Translate(views[i] + 10, 4), expected) << i;
  }
}

// Interrupt handlers translate while the client locks and unlocks other
// buffers: a translation never gives a wrong address. (Races show under the
// thread sanitizer.)
TEST_F(LinearSpaceTest, TranslationsStayRightWhileOtherViewsComeAndGo) {
  std::vector<std::uint8_t> fixed(64), other(64);
  const std::uint32_t a = linear_.MapClient(fixed.data(), fixed.size());
  const std::uint32_t b = linear_.MapClient(other.data(), other.size());
  const std::uint32_t view = linear_.LockPages(a >> 12, 1, true) + (a & 0xFFF);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread handler([&] {
    // The handler thread translates the fixed view without pause while the main thread changes the
    // set of views. A mismatch is only counted here; the total is checked after the join, when no
    // more can be added.
    while (!done.load()) {
      if (linear_.Translate(view + 8, 2) != fixed.data() + 8) wrong.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Each round adds and removes a view of the other buffer, so the handler's view must stay
    // valid through 2000 changes around it.
    const std::uint32_t v = linear_.LockPages(b >> 12, 1, true);
    ASSERT_NE(v, 0u);
    ASSERT_TRUE(linear_.UnlockPages(v >> 12, 1, true));
  }
  done = true;
  handler.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LinearSpaceTest, MappingsDoNotOverlapAndFreedRangesAreReused) {
  std::vector<std::uint8_t> a(5000), b(5000);
  const std::uint32_t la = linear_.MapClient(a.data(), a.size());
  const std::uint32_t lb = linear_.MapClient(b.data(), b.size());
  EXPECT_NE(la >> 12, lb >> 12);
  EXPECT_EQ(linear_.Translate(lb, 1), b.data());
  // An address inside the mapping is enough to remove it, not just its first byte.
  EXPECT_TRUE(linear_.UnmapClient(la + 10));
  EXPECT_EQ(linear_.mapping_count(), 1u);
  // The same buffer needs the same number of pages, so it fits the range just freed, below the
  // mapping of b that is still in place.
  EXPECT_EQ(linear_.MapClient(a.data(), a.size()) >> 12, la >> 12);
}

}  // namespace
