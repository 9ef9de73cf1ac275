// Writes to an offset a card does not decode are logged on stderr, once per
// offset: they usually mean a driver writes a register the hardware lacks.
// Tools for end users may turn the log off (SetEnabled(false)); it is on by
// default so that tests and developers see such writes.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstdio>

namespace sim {

class UndecodedWriteLog {
 public:
  static void SetEnabled(bool on) { Enabled().store(on); }

  void Note(const char* model, std::uint16_t base, std::uint16_t offset, std::uint8_t value) {
    if (!Enabled().load() || offset >= logged_.size() || logged_[offset]) return;
    logged_[offset] = true;
    std::fprintf(stderr,
                 "sim: %s at 0x%x: write 0x%02x to offset %u, which the card does not decode\n",
                 model, static_cast<unsigned>(base), value, static_cast<unsigned>(offset));
  }

 private:
  static std::atomic<bool>& Enabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
  }
  std::bitset<64> logged_;
};

}  // namespace sim
