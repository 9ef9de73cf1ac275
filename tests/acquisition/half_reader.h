// An application reading a cyclic acquisition half by half through the
// library's public calls, as the kernel interface describes it
// (qeltrbs_kernel.h): it keeps the number of the next sample it wants, copies
// every half that is complete and still whole, in order, and skips a half
// that the card wrote over first. What it copied and what it skipped are kept
// for the test to compare with the source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace trbtest {

class HalfReader {
 public:
  HalfReader(DeviceHandle handle, std::uint32_t count) : handle_(handle), count_(count) {}

  // A run of samples copied in one piece: numbers first .. first + size - 1.
  struct Run {
    std::uint64_t first;
    std::vector<std::uint16_t> readings;
  };

  // Checks the acquisition and copies what is ready. Returns false when a
  // library call failed (the failure is recorded as a test failure).
  bool Poll() {
    if (!CheckNow()) return false;
    for (;;) {
      const std::uint64_t length = HalfLength(next_);
      if (written_ < next_ + length) return true;  // not complete yet
      if (written_ > next_ + count_) {             // written over: lost
        Skip(length);
        continue;
      }
      const std::uint32_t r = Copy(next_, length);
      if (r == 0) continue;
      if ((r & 0xFFF) != QEL_STATUS_OVERWRITTEN) {
        ADD_FAILURE() << "FAITransfer of sample " << next_ << ": " << r;
        return false;
      }
      Skip(length);  // written over between the check and the copy
    }
  }

  // After a stop or terminate: the last, partial half.
  bool Finish() {
    if (!Poll()) return false;
    if (written_ <= next_) return true;
    return Copy(next_, written_ - next_) == 0;
  }

  std::uint64_t next() const { return next_; }
  std::uint64_t written() const { return written_; }
  const std::vector<Run>& runs() const { return runs_; }
  // First sample numbers of the halves skipped, in order.
  const std::vector<std::uint64_t>& skipped() const { return skipped_; }
  // The sum of the kernel driver's lost-half counts (S4) seen.
  std::uint64_t reported_lost() const { return reported_lost_; }

 private:
  std::uint64_t HalfLength(std::uint64_t sample) const {
    const std::uint32_t half = count_ / 2;
    return sample % count_ < half ? half : count_ - half;
  }

  bool CheckNow() {
    std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    const std::uint32_t r = FAICheck(handle_, &first, &s1, &s2, &s3, &s4);
    if (r != 0) {
      ADD_FAILURE() << "FAICheck: " << r;
      return false;
    }
    // S2 counts modulo 2^32: widened by its difference to the last value.
    written_ += static_cast<std::uint32_t>(s2 - last_s2_);
    last_s2_ = s2;
    reported_lost_ += static_cast<std::uint16_t>(s4 - last_s4_);
    last_s4_ = s4;
    return true;
  }

  std::uint32_t Copy(std::uint64_t first, std::uint64_t n) {
    Run run{first, std::vector<std::uint16_t>(n)};
    const auto index = static_cast<std::uint32_t>(first % count_);
    const std::uint32_t r =
        FAITransfer(handle_, 0, run.readings.data(), 0, index, static_cast<std::uint32_t>(n), 0);
    if (r != 0) return r;
    runs_.push_back(std::move(run));
    next_ = first + n;
    return 0;
  }

  void Skip(std::uint64_t length) {
    skipped_.push_back(next_);
    next_ += length;
  }

  DeviceHandle handle_;
  std::uint32_t count_;
  std::uint64_t next_ = 0;
  std::uint64_t written_ = 0;
  std::uint32_t last_s2_ = 0;
  std::uint16_t last_s4_ = 0;
  std::uint64_t reported_lost_ = 0;
  std::vector<Run> runs_;
  std::vector<std::uint64_t> skipped_;
};

}  // namespace trbtest
