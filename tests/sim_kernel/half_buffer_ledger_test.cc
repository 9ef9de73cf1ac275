// The kernel driver's bookkeeping of a buffer's halves, on its own: what
// counts as complete, taken and lost at the edges the acquisitions rarely
// reach (odd counts, a buffer of one sample, copies in pieces, jumps of
// several passes).
#include "sim/kernel/half_buffer_ledger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sim {
namespace {

// One step: the card has stored `written` samples, then the application
// copies [first, last] (none when first > last); what the ledger says after.
struct Step {
  std::uint64_t written;
  std::uint32_t first;
  std::uint32_t last;
  std::uint64_t completed;
  std::uint64_t lost;
  std::uint16_t last_half;
};
constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct LedgerCase {
  const char* what;
  std::uint32_t count;
  std::vector<Step> steps;
};

TEST(HalfBufferLedgerTest, CompleteTakenAndLostHalves) {
  const LedgerCase cases[] = {
      {"each half copied as it completes",
       10,
       {{5, 0, 4, 1, 0, 1}, {10, 5, 9, 2, 0, 2}, {15, 0, 4, 3, 0, 1}, {21, kNone, 0, 4, 0, 2}}},
      {"not copied: each half is lost once the next pass writes into it",
       10,
       {{10, kNone, 0, 2, 0, 2},
        {11, kNone, 0, 2, 1, 2},
        {15, kNone, 0, 3, 1, 1},
        {16, kNone, 0, 3, 2, 1}}},
      {"a jump over several passes judges every half on the way",
       10,
       {{5, 0, 4, 1, 0, 1}, {47, kNone, 0, 9, 7, 1}}},
      {"a copy in pieces counts when the last piece reaches the end",
       10,
       {{5, 0, 2, 1, 0, 1}, {5, 3, 4, 1, 0, 1}, {11, kNone, 0, 2, 0, 2}}},
      {"a copy that stops short of the end does not count",
       10,
       {{5, 0, 3, 1, 0, 1}, {11, kNone, 0, 2, 1, 2}}},
      {"a copy of a half still being written does not count",
       10,
       {{3, 0, 4, 0, 0, 0}, {10, 5, 9, 2, 0, 2}, {11, kNone, 0, 2, 1, 2}}},
      {"odd count: halves of 5 and 6",
       11,
       {{4, kNone, 0, 0, 0, 0},
        {5, 0, 4, 1, 0, 1},
        {10, kNone, 0, 1, 0, 1},
        {11, 5, 10, 2, 0, 2},
        {17, kNone, 0, 3, 0, 1}}},
      {"one sample: every pass is a second half",
       1,
       {{1, 0, 0, 2, 0, 2}, {2, kNone, 0, 4, 0, 2}, {3, kNone, 0, 6, 1, 2}}},
  };
  for (const LedgerCase& c : cases) {
    HalfBufferLedger ledger;
    ledger.Reset(c.count);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      ledger.Advance(s.written);
      if (s.first != kNone) ledger.Take(s.first, s.last);
      EXPECT_EQ(ledger.completed(), s.completed) << c.what << ", step " << i;
      EXPECT_EQ(ledger.lost(), s.lost) << c.what << ", step " << i;
      EXPECT_EQ(ledger.last_completed_half(), s.last_half) << c.what << ", step " << i;
    }
  }
}

TEST(HalfBufferLedgerTest, AdvanceReportsWhatChangedAndNeverGoesBack) {
  HalfBufferLedger ledger;
  ledger.Reset(100);
  HalfBufferLedger::Progress p = ledger.Advance(120);
  EXPECT_EQ(p.completed, 2u);
  EXPECT_EQ(p.lost, 1u);  // the first half, written over by sample 100
  p = ledger.Advance(90);
  EXPECT_EQ(p.completed, 0u);
  EXPECT_EQ(ledger.written(), 120u);
}

// While the card refills a lost half, windows that reach what is left of it
// are refused; what the new pass stored, and a half that was taken before
// it was written over, are not.
TEST(HalfBufferLedgerTest, OnlyTheRemainsOfALostHalfAreRefused) {
  struct Window {
    std::uint32_t first;
    std::uint32_t last;
    bool refused;
  };
  HalfBufferLedger lost;
  lost.Reset(100);
  lost.Advance(130);  // the first half lost, 30 samples of the next pass stored
  for (const Window& w : {Window{0, 29, false}, Window{0, 30, true}, Window{49, 49, true},
                          Window{50, 99, false}, Window{29, 50, true}}) {
    EXPECT_EQ(lost.ReachesLostRemains(w.first, w.last), w.refused) << w.first << "-" << w.last;
  }
  HalfBufferLedger taken;
  taken.Reset(100);
  taken.Advance(50);
  taken.Take(0, 49);
  taken.Advance(130);
  EXPECT_FALSE(taken.ReachesLostRemains(0, 99));
  EXPECT_EQ(taken.lost(), 0u);
  // One-shot or first pass: nothing was written over.
  HalfBufferLedger first;
  first.Reset(100);
  first.Advance(70);
  EXPECT_FALSE(first.ReachesLostRemains(0, 99));
}

}  // namespace
}  // namespace sim
