// Interrupt-driven acquisition through the driver, on the TRB-623 model: the
// card converts on its own pacer, one result per interrupt or a FIFO block
// per interrupt, and the driver's handlers fill the client's buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "paced_card.h"
#include "vxd/requests.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

constexpr std::uint16_t kBase = 0x300;
constexpr int kIrq = 5;
constexpr sim::Nanos kPeriod = sim::kMillisecond;  // 1 kHz
constexpr std::uint16_t kGuard = 0xEEEE;
constexpr std::size_t kGuardWords = 8;

// The defaults describe a one-shot run of 1000 samples on slot 0, one per interrupt, without
// events. Tests override fields with designated initialisers, which must follow the declaration
// order here.
struct StartOptions {
  std::uint32_t slot = 0;
  std::uint32_t count = 1000;
  std::uint32_t per_interrupt = 1;
  bool cyclic = false;
  bool events = false;
  std::uint32_t event_count = 0;
  std::uint16_t mask = 0;
  std::uint32_t irq = kIrq;
  std::uint16_t base = kBase;
};

// The client's side of one acquisition: its buffer (with guard words after
// the part it maps) and its start record.
struct ClientBuffer {
  std::vector<std::uint16_t> words;
  std::uint32_t address = 0;
  // count is the number of samples mapped; the words from there to the end must still hold kGuard.
  // With 0 the whole buffer is checked.
  bool GuardIntact(std::uint32_t count) const {
    for (std::size_t i = count; i < words.size(); ++i) {
      if (words[i] != kGuard) return false;
    }
    return true;
  }
};

// Drives one card at kBase on kIrq. A test typically sends the start record, starts the card,
// moves the clock to a chosen conversion and then reads the status, buffer and events.
class IntAcqTest : public VxdTest {
 protected:
  IntAcqTest() : card_(machine_, kBase, kIrq) {}

  // Maps b for the client and sends a start record built from o. The driver writes its result into
  // r, so failure_flag starts at 0xAA to tell an untouched flag from the 0 or 1 the tests expect.
  // b must stay alive and its vector unresized while the acquisition runs, because the handlers
  // store into that memory.
  std::uint32_t Start(const StartOptions& o, ClientBuffer& b, std::uint32_t* failure = nullptr) {
    b.words.assign(o.count + kGuardWords, kGuard);
    // The guard words are left out of the mapping: 1000 samples map 2000 bytes. A count of 0 maps
    // 1 byte, so the length is never zero.
    b.address =
        platform_.MapClientBuffer(b.words.data(), std::size_t{o.count} * 2 + (o.count == 0));
    qeltrbs::IntAcqStartRecord r{};
    r.slot = o.slot;
    r.irq_number = o.irq;
    r.samples_per_interrupt = o.per_interrupt;
    r.sample_count = o.count;
    r.base_address = o.base;
    r.cyclic = o.cyclic;
    r.event_count = o.event_count;
    r.buffer_address = b.address;
    r.board_id = o.per_interrupt == 1 ? 55 : 177;
    r.failure_flag = 0xAA;
    r.events_enabled = o.events;
    r.event_type_mask = o.mask;
    const std::uint32_t result = Send(qeltrbs::kIntAcqStart, r);
    if (failure) *failure = r.failure_flag;
    return result;
  }

  // Runs until `n` conversions have happened since the card started (they
  // fall at whole periods), plus half a period.
  void RunToConversion(std::uint64_t n) {
    // With a 1 ms period, n = 100 gives 100.5 ms after the start: conversion 100 has happened and
    // 101 has not. A target already passed leaves the clock alone.
    const sim::Nanos target = start_time_ + n * kPeriod + kPeriod / 2;
    if (target > machine_.clock().Now()) machine_.clock().AdvanceTo(target);
  }
  void StartCard(PacedCard::Mode mode = PacedCard::Mode::kPerSample) {
    start_time_ = machine_.clock().Now();
    card_.Start(mode, kPeriod);
  }

  PacedCard card_;
  sim::Nanos start_time_ = 0;
};

TEST_F(IntAcqTest, OneShotThousandSamplesWithHalfAndFullNotices) {
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 55, ev), 0u);
  ClientBuffer buffer;
  std::uint32_t failure = 0xAA;
  ASSERT_EQ(Start({.events = true}, buffer, &failure), 0u);
  EXPECT_EQ(failure, 0u);
  EXPECT_EQ(InUse(0), 1);
  StartCard();

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kBufferChangeHandle], 2000), WAIT_OBJECT_0);
  qeltrbs::AcqStatusOutput s = Status(0);
  EXPECT_EQ(s.position, 500u);
  EXPECT_EQ(s.ready_half, 1);
  EXPECT_EQ(s.stopped, 0);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));
  // Reset so that finding it set after the end proves a second notice, for the full buffer.
  ResetEvent(ev.win32[qeltrbs::kBufferChangeHandle]);

  ASSERT_EQ(WaitForSingleObject(ev.win32[qeltrbs::kTerminatedHandle], 2000), WAIT_OBJECT_0);
  EXPECT_TRUE(ev.IsSet(qeltrbs::kBufferChangeHandle));
  EXPECT_FALSE(ev.IsSet(qeltrbs::kInterruptHandle));  // not asked for
  EXPECT_FALSE(ev.IsSet(qeltrbs::kOverrunHandle));
  // The thousandth conversion fell at one second.
  EXPECT_GE(machine_.clock().Now(), start_time_ + 1000 * kPeriod);
  EXPECT_LT(machine_.clock().Now(), start_time_ + 1001 * kPeriod);
  s = Status(0);
  EXPECT_EQ(s.stopped, 1);
  EXPECT_EQ(s.ready_half, 2);
  EXPECT_EQ(s.position, 1000u);
  for (std::uint32_t k = 0; k < 1000; ++k) {
    ASSERT_EQ(buffer.words[k], PacedCard::SampleWord(k)) << k;
  }
  EXPECT_TRUE(buffer.GuardIntact(1000));
  // The handler parked the card: acquisition off, pacer held.
  const auto& w = card_.writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[w.size() - 2], (std::pair<std::uint16_t, std::uint8_t>{9, 0}));
  EXPECT_EQ(w[w.size() - 1], (std::pair<std::uint16_t, std::uint8_t>{10, 1}));
  EXPECT_FALSE(card_.converting());
  EXPECT_EQ(InUse(0), 1);  // ended, until stopped
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_EQ(InUse(0), 0);
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  EXPECT_EQ(board_.linear().LockCount(buffer.address), 0u);
  EXPECT_TRUE(platform_.UnmapClientBuffer(buffer.address));
}

TEST_F(IntAcqTest, HalfPointIsTheCountHalvedRoundedDown) {
  struct Case {
    std::uint32_t count;
    std::uint32_t half;
  };
  // For 7 the half point is 7 / 2 = 3: after 2 samples the status is 0, after 3 it is 1, after 6
  // still 1, and after 7 it is 2 with the run stopped. The stop closing each pass frees slot 0 and
  // its line for the next start.
  for (const Case& c : {Case{1000, 500}, Case{1001, 500}, Case{7, 3}}) {
    ClientBuffer buffer;
    ASSERT_EQ(Start({.count = c.count}, buffer), 0u);
    StartCard();
    RunToConversion(c.half - 1);
    EXPECT_EQ(Status(0).ready_half, 0) << c.count;
    RunToConversion(c.half);
    EXPECT_EQ(Status(0).ready_half, 1) << c.count;
    RunToConversion(c.count - 1);
    EXPECT_EQ(Status(0).ready_half, 1) << c.count;
    RunToConversion(c.count);
    EXPECT_EQ(Status(0).ready_half, 2) << c.count;
    EXPECT_EQ(Status(0).stopped, 1) << c.count;
    EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  }
}

TEST_F(IntAcqTest, CyclicWrapsToIndexZero) {
  ClientBuffer buffer;
  ASSERT_EQ(Start({.count = 100, .cyclic = true}, buffer), 0u);
  StartCard();
  // 130 conversions into 100 words leave position 30: indexes 0 to 29 hold conversions 100 to 129,
  // and 30 to 99 still hold the first pass.
  RunToConversion(130);
  const auto s = Status(0);
  EXPECT_EQ(s.stopped, 0);
  EXPECT_EQ(s.position, 30u);
  EXPECT_EQ(s.ready_half, 2);  // the last notice was the full one
  for (std::uint32_t i = 0; i < 100; ++i) {
    const std::uint64_t k = i < 30 ? 100 + i : i;
    ASSERT_EQ(buffer.words[i], PacedCard::SampleWord(k)) << i;
  }
  EXPECT_TRUE(buffer.GuardIntact(100));
  EXPECT_TRUE(card_.converting());
  // Sample 150 is the half point of the second pass, 100 + 50, so the status goes from 2 back to
  // 1.
  RunToConversion(150);
  EXPECT_EQ(Status(0).ready_half, 1);
}

TEST_F(IntAcqTest, InterruptEventEveryEventCountSamples) {
  // The event needs both a nonzero event_count and a mask of 1: with 100 and 1 it comes at samples
  // 100 and 200 but not at 99 or 199; with a mask of 0 or a count of 0 it is expected at none of
  // these points.
  struct Case {
    std::uint32_t event_count;
    std::uint16_t mask;
    bool at_100;
  };
  // An event count of 0 never raises it, and never divides by zero.
  for (const Case& c : {Case{100, 1, true}, Case{100, 0, false}, Case{0, 1, false}}) {
    ClientEvents ev;
    ASSERT_EQ(SetupEvents(0, 55, ev), 0u);
    ClientBuffer buffer;
    ASSERT_EQ(Start({.count = 1000, .events = true, .event_count = c.event_count, .mask = c.mask},
                    buffer),
              0u);
    StartCard();
    RunToConversion(99);
    EXPECT_FALSE(ev.Take(qeltrbs::kInterruptHandle)) << c.event_count;
    RunToConversion(100);
    // Take must clear the event as well as report it, or the one from sample 100 would still be
    // seen at 199.
    EXPECT_EQ(ev.Take(qeltrbs::kInterruptHandle), c.at_100) << c.event_count;
    RunToConversion(199);
    EXPECT_FALSE(ev.Take(qeltrbs::kInterruptHandle));
    RunToConversion(200);
    EXPECT_EQ(ev.Take(qeltrbs::kInterruptHandle), c.at_100);
    // ev belongs to this pass, so the driver has to let go of its events before the next pass sets
    // up new ones.
    EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
    EXPECT_EQ(SendSlot(qeltrbs::kEventRelease, 0), 0u);
  }
}

// The card has not been started, so its status shows no interrupt. All four handlers must then
// return 0 and leave the position and buffer alone, even the FIFO ones on a slot started with one
// sample per interrupt.
TEST_F(IntAcqTest, InterruptWithStatusClearIsNotTheCards) {
  ClientBuffer buffer;
  ASSERT_EQ(Start({}, buffer), 0u);
  qeltrbs::DeviceSlot& slot = qeltrbs::Data().slots[0];
  // The handlers are called directly here, not through an interrupt, so the test takes the
  // machine's lock itself.
  std::lock_guard<std::recursive_mutex> lock(machine_.mutex());
  for (auto handler : {qeltrbs::SampleIrqHandler, qeltrbs::SampleIrqHandlerWithEvents,
                       qeltrbs::FifoIrqHandler, qeltrbs::FifoIrqHandlerWithEvents}) {
    EXPECT_EQ(handler(vmm::kSysVmHandle, slot.irq_handle, &slot), 0u);
  }
  EXPECT_EQ(slot.position, 0u);
  EXPECT_EQ(buffer.words[0], kGuard);
}

TEST_F(IntAcqTest, InterruptWhileNotRunningIsClaimedAndEnded) {
  ClientBuffer buffer;
  ASSERT_EQ(Start({.count = 10}, buffer), 0u);
  StartCard();
  RunToConversion(10);  // one-shot over: running 0, line still hooked
  card_.RaiseInterrupt();
  // Not in service means the interrupt was ended at the controller; no reflection means the driver
  // claimed it. The position stays at 10, so the extra interrupt did not count as a sample.
  EXPECT_FALSE(board_.pic().InService(kIrq));
  EXPECT_EQ(platform_.reflected_interrupts(kIrq), 0u);
  EXPECT_EQ(Status(0).position, 10u);
}

TEST_F(IntAcqTest, FifoBlocksAndTheHalfPointRule) {
  struct Case {
    std::uint32_t count;
    std::vector<std::uint16_t> ready_after_block;  // per block of 512
  };
  // For 2000 the half point is 1000. Blocks end at 512, 1024, 1536 and 2000, giving 0, 1, 1, 2;
  // the fourth interrupt comes after 2048 conversions, but only 2000 - 1536 = 464 samples of it
  // belong in the buffer.
  const Case cases[] = {
      {1024, {1, 2}},
      // The first block that ends at or past the half point is the half
      // notice, however far past: 1024 for 768, 2048 for 1792.
      {1536, {0, 1, 2}},
      {3584, {0, 0, 0, 1, 1, 1, 2}},
      {2000, {0, 1, 1, 2}},  // the last block is short
  };
  for (const Case& c : cases) {
    ClientBuffer buffer;
    ASSERT_EQ(Start({.count = c.count, .per_interrupt = 512}, buffer), 0u);
    // Cleared after the start, so the list holds just what the handlers write: two per block and
    // three at the end, 2 * 4 + 3 = 11 for the count of 2000.
    card_.ClearWrites();
    // The card numbers its conversions across passes while the buffer starts over, so sample k of
    // this pass is conversion first + k.
    const std::uint64_t first = card_.conversions();
    StartCard(PacedCard::Mode::kFifo);
    for (std::size_t b = 0; b < c.ready_after_block.size(); ++b) {
      RunToConversion(512 * (b + 1));
      EXPECT_EQ(Status(0).ready_half, c.ready_after_block[b]) << c.count << " block " << b;
    }
    EXPECT_EQ(Status(0).stopped, 1) << c.count;
    EXPECT_EQ(Status(0).position, c.count);
    for (std::uint32_t k = 0; k < c.count; ++k) {
      ASSERT_EQ(buffer.words[k], PacedCard::SampleWord(first + k)) << k;
    }
    EXPECT_TRUE(buffer.GuardIntact(c.count));
    // Each block ends with 25 then 20; the one-shot end with 6, 9, 10.
    const auto& w = card_.writes();
    ASSERT_EQ(w.size(), 2 * c.ready_after_block.size() + 3) << c.count;
    EXPECT_EQ(w[0], (std::pair<std::uint16_t, std::uint8_t>{25, 0}));
    EXPECT_EQ(w[1], (std::pair<std::uint16_t, std::uint8_t>{20, 0}));
    EXPECT_EQ(w[w.size() - 3], (std::pair<std::uint16_t, std::uint8_t>{6, 0}));
    EXPECT_EQ(w[w.size() - 2], (std::pair<std::uint16_t, std::uint8_t>{9, 0}));
    EXPECT_EQ(w[w.size() - 1], (std::pair<std::uint16_t, std::uint8_t>{10, 1}));
    EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  }
}

TEST_F(IntAcqTest, TerminateSignalsOnlyWhatIsStillRunning) {
  ClientEvents ev;
  ASSERT_EQ(SetupEvents(0, 55, ev), 0u);
  // Not in use: nothing.
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));

  // Running cyclic with events: the terminated event, once, at once.
  ClientBuffer buffer;
  ASSERT_EQ(Start({.count = 100, .cyclic = true, .events = true}, buffer), 0u);
  StartCard();
  RunToConversion(20);
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_TRUE(ev.Take(qeltrbs::kTerminatedHandle));
  EXPECT_EQ(InUse(0), 0);
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  EXPECT_TRUE(board_.pic().IsMasked(kIrq));
  EXPECT_EQ(board_.linear().LockCount(buffer.address), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));

  // A one-shot that ended by itself signalled from the handler; terminating
  // it afterwards signals nothing more.
  ClientBuffer second;
  ASSERT_EQ(Start({.count = 10, .events = true}, second), 0u);
  StartCard();
  RunToConversion(40);
  // Take consumes the handler's own signal, so a further one from the terminate below would show.
  EXPECT_TRUE(ev.Take(qeltrbs::kTerminatedHandle));
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_FALSE(ev.IsSet(qeltrbs::kTerminatedHandle));
}

TEST_F(IntAcqTest, SecondStartAfterAFinishedOneShotStoresFromIndexZero) {
  ClientBuffer first;
  ASSERT_EQ(Start({.count = 10}, first), 0u);
  StartCard();
  RunToConversion(10);
  ASSERT_EQ(Status(0).stopped, 1);
  ASSERT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  ClientBuffer second;
  ASSERT_EQ(Start({.count = 10}, second), 0u);
  EXPECT_EQ(Status(0).ready_half, 0);  // nothing of the first acquisition carries over
  StartCard();
  RunToConversion(3);
  EXPECT_EQ(Status(0).position, 3u);
  // The card's numbering goes on from the first run, so index 0 of this buffer holds the
  // conversion three before the current total: 13 - 3 = 10 when the first run made 10.
  EXPECT_EQ(second.words[0], PacedCard::SampleWord(card_.conversions() - 3));
}

TEST_F(IntAcqTest, BusyLineFailsTheStartAndTerminateCleansUp) {
  ClientBuffer first;
  ASSERT_EQ(Start({.slot = 1}, first), 0u);
  ClientBuffer second;
  std::uint32_t failure = 0;
  // Slot 1 already holds the line, so this start fails. The slot stays in use and its buffer
  // locked after the error, so the client still has to send a terminate.
  EXPECT_EQ(Start({.slot = 2}, second, &failure), 1119u);
  EXPECT_EQ(failure, 1u);
  EXPECT_EQ(InUse(2), 1);
  EXPECT_EQ(board_.linear().LockCount(second.address), 1u);  // locked until terminated
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 2), 0u);
  EXPECT_EQ(board_.linear().LockCount(second.address), 0u);
  EXPECT_TRUE(platform_.IrqHooked(kIrq));  // slot 1 keeps its line
}

TEST_F(IntAcqTest, BufferThatIsNotTheClientsMemoryIsRefused) {
  qeltrbs::IntAcqStartRecord r{};
  r.slot = 3;
  r.irq_number = kIrq;
  r.samples_per_interrupt = 1;
  r.sample_count = 100;
  r.base_address = kBase;
  r.buffer_address = 0x00123400;  // nothing mapped there
  EXPECT_EQ(Send(qeltrbs::kIntAcqStart, r), 87u);
  EXPECT_EQ(r.failure_flag, 1u);
  // The refusal leaves no hook behind, and a terminate still succeeds and leaves the slot not in
  // use.
  EXPECT_FALSE(platform_.IrqHooked(kIrq));
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 3), 0u);
  EXPECT_EQ(InUse(3), 0);
}

// A buffer that ends exactly on a page boundary: only its own pages are
// locked (the page after it is not the client's), and all of them are
// unlocked at the stop.
TEST_F(IntAcqTest, BufferEndingOnAPageBoundaryIsLockedAndFilled) {
  // 4096 samples of 2 bytes are 8192 bytes, so the last byte is at address + 8191. A range that
  // included address + 8192 would reach a third page, outside the client's mapping.
  constexpr std::uint32_t kCount = 4096;  // two pages of samples
  auto* host = static_cast<std::uint16_t*>(std::aligned_alloc(4096, std::size_t{kCount} * 2));
  ASSERT_NE(host, nullptr);
  const std::uint32_t address = platform_.MapClientBuffer(host, std::size_t{kCount} * 2);
  ASSERT_NE(address, 0u);
  ASSERT_EQ(address & 0xFFF, 0u);
  qeltrbs::IntAcqStartRecord r{};
  r.slot = 0;
  r.irq_number = kIrq;
  r.samples_per_interrupt = 1;
  r.sample_count = kCount;
  r.base_address = kBase;
  r.buffer_address = address;
  r.board_id = 55;
  EXPECT_EQ(Send(qeltrbs::kIntAcqStart, r), 0u);
  EXPECT_EQ(r.failure_flag, 0u);
  EXPECT_EQ(board_.linear().LockCount(address), 1u);
  EXPECT_EQ(board_.linear().LockCount(address + 4096), 1u);
  StartCard();
  RunToConversion(kCount);
  EXPECT_EQ(Status(0).position, kCount);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_EQ(board_.linear().LockCount(address), 0u);
  EXPECT_EQ(board_.linear().LockCount(address + 4096), 0u);
  EXPECT_TRUE(platform_.UnmapClientBuffer(address));
  std::free(host);
}

TEST_F(IntAcqTest, StopUnlocksOncePerLock) {
  ClientBuffer buffer;
  ASSERT_EQ(Start({.slot = 0, .count = 100}, buffer), 0u);
  ASSERT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  // Slot 1 locks the same buffer; its ring-0 view may well sit where slot 0's
  // was. A second stop of slot 0 must not take slot 1's lock away.
  qeltrbs::IntAcqStartRecord r{};
  r.slot = 1;
  r.irq_number = 6;
  r.samples_per_interrupt = 1;
  r.sample_count = 100;
  r.base_address = kBase;
  r.buffer_address = buffer.address;
  ASSERT_EQ(Send(qeltrbs::kIntAcqStart, r), 0u);
  ASSERT_EQ(board_.linear().LockCount(buffer.address), 1u);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kIntAcqTerminate, 0), 0u);
  EXPECT_EQ(board_.linear().LockCount(buffer.address), 1u);
  // 200 bytes are the 100 samples of slot 1: its ring-0 view must still resolve after slot 0's
  // extra stop and terminate.
  EXPECT_NE(vmm::LinearToHost(Slot(1).buffer_address, 200), nullptr);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 1), 0u);
  EXPECT_EQ(board_.linear().LockCount(buffer.address), 0u);
}

TEST_F(IntAcqTest, SampleCountZeroNeverWritesTheClientsMemory) {
  ClientBuffer buffer;
  ASSERT_EQ(Start({.count = 0}, buffer), 0u);
  StartCard();
  RunToConversion(20);
  // Start maps a single byte for a count of 0, and checking from index 0 covers that byte too, so
  // a sample stored anywhere in the buffer would show.
  EXPECT_TRUE(buffer.GuardIntact(0));
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 0), 0u);
}

TEST_F(IntAcqTest, TwoAcquisitionsOnTwoSlotsWithTwoInterrupts) {
  PacedCard other(machine_, 0x340, 7);
  ClientBuffer a;
  ClientBuffer b;
  ASSERT_EQ(Start({.slot = 4, .count = 50}, a), 0u);
  ASSERT_EQ(Start({.slot = 9, .count = 30, .irq = 7, .base = 0x340}, b), 0u);
  StartCard();
  // At 40.5 ms this card, with a 2 ms period, has made 20 conversions. At 55.5 ms it has made 27
  // of slot 9's 30, so that slot still runs while slot 4 ended at 50.
  other.Start(PacedCard::Mode::kPerSample, 2 * kPeriod);  // half the rate
  RunToConversion(40);
  EXPECT_EQ(Status(4).position, 40u);
  EXPECT_EQ(Status(9).position, 20u);
  for (std::uint32_t k = 0; k < 40; ++k) ASSERT_EQ(a.words[k], PacedCard::SampleWord(k));
  for (std::uint32_t k = 0; k < 20; ++k) ASSERT_EQ(b.words[k], PacedCard::SampleWord(k));
  RunToConversion(55);
  EXPECT_EQ(Status(4).stopped, 1);
  EXPECT_EQ(Status(9).stopped, 0);
  EXPECT_TRUE(a.GuardIntact(50));
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 4), 0u);
  EXPECT_EQ(SendSlot(qeltrbs::kAcqStop, 9), 0u);
}

}  // namespace
}  // namespace vxdtest
