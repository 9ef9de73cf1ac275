// Refusals of the counter operations, in the order they are checked: no
// handle, a board without counters, a counter beyond 2, a missing result
// pointer. A refused call reaches neither the card nor the record.

#include <gtest/gtest.h>

#include <cstring>

#include "counter/counter_fixture.h"

namespace trbtest {
namespace {

using sim::kMillisecond;

enum class Op { kEventStart, kEventRead, kFreqStart, kFreqRead, kPulseStart, kReset };
const char* Name(Op op) {
  switch (op) {
    case Op::kEventStart:
      return "CounterEventStart";
    case Op::kEventRead:
      return "CounterEventRead";
    case Op::kFreqStart:
      return "CounterFreqStart";
    case Op::kFreqRead:
      return "CounterFreqRead";
    case Op::kPulseStart:
      return "CounterPulseStart";
    case Op::kReset:
      return "CounterReset";
  }
  return "?";
}
constexpr Op kAllOps[] = {Op::kEventStart, Op::kEventRead,  Op::kFreqStart,
                          Op::kFreqRead,   Op::kPulseStart, Op::kReset};

// Calls `op` through DriverProc with result pointers (null when `null_results`).
std::uint32_t CallOp(Op op, DeviceHandle h, std::uint16_t counter, bool null_results = false) {
  static std::uint16_t overflow;
  static std::uint32_t count;
  static float hz;
  switch (op) {
    case Op::kEventStart:
      return CounterFixture::EventStart(h, counter);
    case Op::kEventRead:
      return CounterFixture::EventRead(h, counter, null_results ? nullptr : &overflow,
                                       null_results ? nullptr : &count);
    case Op::kFreqStart:
      return CounterFixture::FreqStart(h, counter);
    case Op::kFreqRead:
      return CounterFixture::FreqRead(h, counter, null_results ? nullptr : &hz);
    case Op::kPulseStart:
      return CounterFixture::PulseStart(h, counter, 0.001f);
    case Op::kReset:
      return CounterFixture::Reset(h, counter);
  }
  return 0;
}

// The counter bookkeeping of a record, for before/after comparisons.
struct CounterState {
  explicit CounterState(const qel::DeviceRecord& r) {
    std::memcpy(event_overflow, r.event_overflow, sizeof(event_overflow));
    std::memcpy(event_last, r.event_last_value, sizeof(event_last));
    std::memcpy(start_tick, r.freq_start_tick, sizeof(start_tick));
    std::memcpy(previous, r.freq_previous_count, sizeof(previous));
    std::memcpy(accumulated, r.event_accumulated, sizeof(accumulated));
    std::memcpy(first_read, r.first_read, sizeof(first_read));
  }
  bool operator==(const CounterState&) const = default;
  std::uint16_t event_overflow[3], event_last[3];
  std::uint32_t start_tick[3], previous[3], accumulated[3];
  std::uint16_t first_read[3];
};

class CounterErrorsTest : public ::testing::Test, public CounterFixture {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.AddCard(0, kBoardTrb630, 0x300).Counter(0, 1000.0);
    scenario.AddCard(1, kBoardTrb623, 0x320).Counter(0, 1000.0);
    scenario.AddCard(2, kBoardTrb620, 0x340);
    Install(scenario);
    trb630_ = Open(0);
    trb623_ = Open(1);
    trb620_ = Open(2);
    // Counters in use, so that a refusal has state to disturb.
    for (DeviceHandle h : {trb630_, trb623_}) {
      ASSERT_EQ(EventStart(h, 0), 0u);
      ASSERT_EQ(FreqStart(h, 1), 0u);
    }
    RunFor(20 * kMillisecond);
  }

  // Runs `op` and checks that nothing reached a card or a record.
  void ExpectRefused(Op op, DeviceHandle h, std::uint16_t counter, std::uint32_t expected,
                     bool null_results = false) {
    SCOPED_TRACE(std::string(Name(op)) + " counter " + std::to_string(counter));
    const CounterState before630(*qel::RecordFromHandle(trb630_));
    const CounterState before623(*qel::RecordFromHandle(trb623_));
    StartTrace();
    EXPECT_EQ(CallOp(op, h, counter, null_results), expected);
    EXPECT_TRUE(machine().bus().trace().empty()) << "a refused call reached the bus";
    EXPECT_TRUE(CounterState(*qel::RecordFromHandle(trb630_)) == before630);
    EXPECT_TRUE(CounterState(*qel::RecordFromHandle(trb623_)) == before623);
  }

  DeviceHandle trb630_ = 0, trb623_ = 0, trb620_ = 0;
};

TEST_F(CounterErrorsTest, RefusalsInCheckOrder) {
  for (Op op : kAllOps) {
    // A null handle: 3, bare, whatever else is wrong.
    ExpectRefused(op, 0, 0, ErrInvalidHandle);
    ExpectRefused(op, 0, 7, ErrInvalidHandle);
    // A card without counters, before the counter number is looked at.
    ExpectRefused(op, trb620_, 0, DevicePart(2) + ErrNotSupported);
    ExpectRefused(op, trb620_, 3, DevicePart(2) + ErrNotSupported);
    // Counters 0 to 2 only.
    ExpectRefused(op, trb630_, 3, DevicePart(0) + ErrInvalidChannel);
    ExpectRefused(op, trb623_, 3, DevicePart(1) + ErrInvalidChannel);
    ExpectRefused(op, trb623_, 0xFFFF, DevicePart(1) + ErrInvalidChannel);
  }
  // Reads without somewhere to put the result are refused, not written
  // through.
  for (Op op : {Op::kEventRead, Op::kFreqRead}) {
    ExpectRefused(op, trb630_, 0, DevicePart(0) + ErrInvalidParameter, true);
    ExpectRefused(op, trb623_, 1, DevicePart(1) + ErrInvalidParameter, true);
  }
}

TEST_F(CounterErrorsTest, IntervalAndPeriodRefusals) {
  // Frequency read within the tick of the previous read: 25.
  float hz = 0.0f;
  ASSERT_EQ(FreqRead(trb623_, 1, &hz), 0u);
  const CounterState before(*qel::RecordFromHandle(trb623_));
  EXPECT_EQ(FreqRead(trb623_, 1, &hz), DevicePart(1) + ErrIntervalTooShort);
  EXPECT_TRUE(CounterState(*qel::RecordFromHandle(trb623_)) == before);
  // Period too long: 32, nothing written.
  StartTrace();
  EXPECT_EQ(PulseStart(trb630_, 2, 0.01f), DevicePart(0) + ErrInvalidRange);
  EXPECT_EQ(PulseStart(trb623_, 0, 1.0f), DevicePart(1) + ErrInvalidRange);
  EXPECT_TRUE(machine().bus().trace().empty());
}

// Code 35 carries the counter in the low 16 bits of lParam2 itself.
TEST_F(CounterErrorsTest, ResetTakesTheCounterFromTheLowHalfOfLParam2) {
  StartTrace();
  ASSERT_EQ(Reset(trb630_, 0x00010002u), 0u);
  EXPECT_EQ(Trace(0x300), (std::vector<Access>{W(3, 0xBA), W(2, 0x00), W(2, 0x00)}));
  EXPECT_EQ(Reset(trb630_, 0x00010003u), DevicePart(0) + ErrInvalidChannel);
}

}  // namespace
}  // namespace trbtest
