// The TRB-623's sample FIFO: 1024 words of A/D results. Words are read as two
// bytes, low then high; reading the high byte removes the word. A push onto a
// full FIFO is lost and sets the overflow flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

class SampleFifo {
 public:
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kHalf = kCapacity / 2;

  // False (and overflow set) when full.
  bool Push(std::uint16_t word) {
    if (size_ == kCapacity) {
      overflow_ = true;
      return false;
    }
    words_[(head_ + size_) % kCapacity] = word;
    ++size_;
    return true;
  }
  // Low byte of the oldest word (0 when empty).
  std::uint8_t ReadLow() const {
    return size_ == 0 ? 0 : static_cast<std::uint8_t>(words_[head_] & 0xFF);
  }
  // High byte of the oldest word, which leaves the FIFO (0 when empty).
  std::uint8_t ReadHigh() {
    if (size_ == 0) return 0;
    std::uint8_t b = static_cast<std::uint8_t>(words_[head_] >> 8);
    head_ = (head_ + 1) % kCapacity;
    --size_;
    return b;
  }
  void Clear() {
    head_ = 0;
    size_ = 0;
    overflow_ = false;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool half_full() const { return size_ >= kHalf; }
  bool full() const { return size_ == kCapacity; }
  bool overflow() const { return overflow_; }

 private:
  std::array<std::uint16_t, kCapacity> words_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool overflow_ = false;
};

}  // namespace sim
