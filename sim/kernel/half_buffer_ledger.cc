/*
 * Turns a running total of stored samples into half-buffer events by arithmetic alone. Advance
 * moves the total forward and judges the halves being written over against taken_, which Take
 * fills, so a transfer must be reported before the Advance that overwrites its half. Half numbers
 * keep growing; only their parity picks the slot.
 */
#include "sim/kernel/half_buffer_ledger.h"

namespace sim {

void HalfBufferLedger::Reset(std::uint32_t count) {
  count_ = count;
  half_point_ = count / 2;
  written_ = 0;
  judged_ = 0;
  lost_ = 0;
  taken_[0] = 0;
  taken_[1] = 0;
}

// With a count of 5 the half point is 2, so half 3 covers samples 7 up to, but not including, 10.
std::uint64_t HalfBufferLedger::Start(std::uint64_t half) const {
  return (half / 2) * count_ + (half % 2 != 0 ? half_point_ : 0);
}

std::uint64_t HalfBufferLedger::End(std::uint64_t half) const {
  return (half / 2) * count_ + (half % 2 != 0 ? count_ : half_point_);
}

// A buffer of one sample has an empty first half; it never completes on its
// own, the pass's second half stands for both.
std::uint64_t HalfBufferLedger::Completed(std::uint64_t written) const {
  if (count_ == 0) return 0;
  // With a count of 5 and 8 written, 8 % 5 = 3 reaches the half point 2, giving 2 * 1 + 1 = 3
  // halves.
  const bool first_done = half_point_ > 0 && written % count_ >= half_point_;
  return 2 * (written / count_) + (first_done ? 1 : 0);
}

HalfBufferLedger::Progress HalfBufferLedger::Advance(std::uint64_t written) {
  Progress progress;
  if (count_ == 0 || written <= written_) return progress;
  const std::uint64_t before = Completed(written_);
  written_ = written;
  progress.completed = Completed(written_) - before;
  // Half k is written over once a sample of half k + 2 is stored.
  while (written_ > Start(judged_) + count_) {
    // With a count of 4, half 0 is judged at 5 written, not at 4: sample 4 is the first to land on
    // index 0 again.
    const std::uint64_t half = judged_++;
    if (Empty(half)) continue;
    if (taken_[half % 2] != half + 1) {
      ++lost_;
      ++progress.lost;
    }
  }
  return progress;
}

bool HalfBufferLedger::Holds(int slot, std::uint64_t* half) const {
  const std::uint64_t offset = slot == 0 ? 0 : half_point_;
  // Also keeps the unsigned subtraction below from wrapping.
  if (written_ <= offset) return false;
  *half = 2 * ((written_ - offset - 1) / count_) + static_cast<std::uint64_t>(slot);
  return true;
}

void HalfBufferLedger::Take(std::uint32_t first, std::uint32_t last) {
  if (count_ == 0) return;
  for (int slot = 0; slot < 2; ++slot) {
    const std::uint32_t end = slot == 0 ? half_point_ : count_;
    const std::uint32_t begin = slot == 0 ? 0 : half_point_;
    if (end == begin) continue;
    const std::uint32_t final_index = end - 1;
    if (first > final_index || last < final_index) continue;
    std::uint64_t half = 0;
    // Once a slot is being refilled, Holds names the newer, incomplete half, so a late transfer
    // does not count for the old one.
    if (Holds(slot, &half) && End(half) <= written_) taken_[slot] = half + 1;
  }
}

bool HalfBufferLedger::ReachesLostRemains(std::uint32_t first, std::uint32_t last) const {
  if (count_ == 0) return false;
  const std::uint64_t filling = Completed(written_);
  if (filling < 2 || Start(filling) >= written_) return false;  // nothing written over
  const std::uint64_t previous = filling - 2;
  if (Empty(previous) || taken_[previous % 2] == previous + 1) return false;
  // With a count of 8 and 10 written, half 2 is filling and half 0 is left at indices 2 to 3.
  const std::uint64_t remains_from = written_ - (filling / 2) * count_;
  const std::uint64_t remains_to = (filling % 2 != 0 ? count_ : half_point_) - 1;
  return first <= remains_to && last >= remains_from;
}

std::uint16_t HalfBufferLedger::last_completed_half() const {
  const std::uint64_t done = completed();
  if (done == 0) return 0;
  return (done - 1) % 2 == 0 ? 1 : 2;
}

}  // namespace sim
