// What the kernel driver knows of a running acquisition's buffer: how far the
// card has written, which halves are complete, which the application has
// taken, and which it lost because the card wrote over them first.
//
// The buffer of `count` samples has two halves: the first [0, count / 2), the
// second [count / 2, count) (the half point rounded down, as the 9x driver
// has it). A cyclic acquisition fills them in turn, pass after pass. Halves
// are numbered from the start of the acquisition: half k lies in pass k / 2,
// in the first half of the buffer when k is even. Samples are numbered the
// same way (sample s of the acquisition sits at index s mod count).
//
//  - complete: every sample of the half has been stored;
//  - taken: a transfer window reached the half's last sample while the
//    buffer held this half complete (the application's copy of it);
//  - lost: the card stored a sample of a later pass over it before it was
//    taken. A half is judged once, when the card first writes over it.
//
// Pure bookkeeping: the caller tells it how many samples have been stored
// (Advance) and what was transferred (Take); nothing here touches the
// machine.
#pragma once

#include <cstdint>

namespace sim {

class HalfBufferLedger {
 public:
  // A new acquisition of `count` samples (not 0): nothing stored, taken or
  // lost.
  void Reset(std::uint32_t count);

  struct Progress {
    std::uint64_t completed = 0;  // halves that became complete
    std::uint64_t lost = 0;       // halves judged lost
  };
  // The card has stored `written` samples since the start (never fewer than
  // before; a smaller value is ignored). Judges every half written over since
  // the last call and returns what changed.
  Progress Advance(std::uint64_t written);

  // A transfer of buffer indices [first, last] (last < count): marks as taken
  // each half whose last sample the window reaches and which the buffer
  // holds complete. Call after Advance with the current progress.
  void Take(std::uint32_t first, std::uint32_t last);

  // True when the window reaches into what is left of a half judged lost
  // (the part of the buffer the card has not yet written over in the current
  // pass): those samples are neither the lost half nor its successor.
  bool ReachesLostRemains(std::uint32_t first, std::uint32_t last) const;

  std::uint64_t written() const { return written_; }
  // Halves complete so far.
  std::uint64_t completed() const { return Completed(written_); }
  // 0 before the first half is complete; 1 when the last one to become
  // complete was a first half, 2 a second half.
  std::uint16_t last_completed_half() const;
  // Halves lost since the start.
  std::uint64_t lost() const { return lost_; }
  std::uint32_t count() const { return count_; }

 private:
  std::uint64_t Start(std::uint64_t half) const;
  std::uint64_t End(std::uint64_t half) const;
  bool Empty(std::uint64_t half) const { return Start(half) == End(half); }
  std::uint64_t Completed(std::uint64_t written) const;
  // The half the buffer's first (slot 0) or second (slot 1) half holds now:
  // the latest of that slot with at least one sample stored; false if none.
  bool Holds(int slot, std::uint64_t* half) const;

  std::uint32_t count_ = 0;
  std::uint32_t half_point_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t judged_ = 0;  // halves [0, judged_) are judged
  std::uint64_t lost_ = 0;
  // Per slot, 1 + the number of the last half taken from it; 0 for none.
  std::uint64_t taken_[2] = {0, 0};
};

}  // namespace sim
