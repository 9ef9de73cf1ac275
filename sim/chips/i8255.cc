// The 8255 in mode 0 (see i8255.h).
#include "sim/chips/i8255.h"

#include <cstdio>

namespace sim {

// Maps bus accesses at offsets 0 to 3 onto three DigitalPort objects. Reset and a mode set both
// store control_ and then call ApplyDirections, which derives the output masks from it, so it must
// run after each change.
I8255::I8255(const Clock& clock) : clock_(clock) { Reset(); }

void I8255::Reset() {
  for (DigitalPort& p : ports_) p.Reset();
  control_ = kResetControl;
  ApplyDirections();
}

void I8255::ApplyDirections() {
  ports_[0].set_output_mask((control_ & 0x10) ? 0x00 : 0xFF);
  ports_[1].set_output_mask((control_ & 0x02) ? 0x00 : 0xFF);
  // Each half of port C has its own bit: control word 0x81 gives mask 0xF0, upper half output,
  // lower half input.
  std::uint8_t c = 0;
  if ((control_ & 0x08) == 0) c |= 0xF0;
  if ((control_ & 0x01) == 0) c |= 0x0F;
  ports_[2].set_output_mask(c);
}

std::uint8_t I8255::Read(std::uint16_t offset) const {
  if (offset >= kControlOffset) return 0xFF;
  return ports_[offset].Read(clock_.Now());
}

void I8255::Write(std::uint16_t offset, std::uint8_t value) {
  if (offset < kControlOffset) {
    ports_[offset].Write(value);
    return;
  }
  if (offset > kControlOffset) return;
  if (value & 0x80) {
    if ((value & 0x64) != 0 && !logged_strobed_mode_) {
      std::fprintf(stderr,
                   "sim: 8255 strobed mode (control word 0x%02x) not modelled; mode 0 used\n",
                   value);
      logged_strobed_mode_ = true;
    }
    control_ = value;
    for (DigitalPort& p : ports_) p.Write(0);
    ApplyDirections();
    return;
  }
  int bit = (value >> 1) & 7;
  // Starts from the latch, not from Read, so levels on input lines don't get into the other bits.
  // Value 0x0D gives bit 6, level 1, and ORs in 0x40.
  std::uint8_t c = ports_[2].latch();
  c = (value & 1) ? static_cast<std::uint8_t>(c | (1 << bit))
                  : static_cast<std::uint8_t>(c & ~(1 << bit));
  ports_[2].Write(c);
}

}  // namespace sim
