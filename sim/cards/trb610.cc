// TRB-610 (board ID 147): the two-output D/A card; register map in trb610.h.
#include "sim/cards/trb610.h"

#include <array>
#include <bitset>
#include <cstdio>

#include "sim/cards/cards.h"
#include "sim/cards/undecoded_write_log.h"
#include "sim/chips/dac12.h"
#include "sim/machine.h"

namespace sim {

namespace {

// Builds each 12-bit output code from two byte writes and reports it as volts or milliamps. The
// low byte waits in low_, the high byte completes the code and loads the converter, and Update
// passes it on, either at once or on the synchronous write. The two output readers then scale the
// converter's code by the jumpers, and both give 0 until the enable bit is set. They take the
// machine's mutex themselves, while In and Out do not.
class Trb610Card : public Card {
 public:
  Trb610Card(Machine& machine, const CardJumpers& jumpers) : Card(jumpers), machine_(machine) {}

  std::uint32_t board_id() const override { return 147; }
  std::uint16_t io_port_count() const override { return 8; }

  std::uint8_t In(std::uint16_t /*offset*/) override { return 0xFF; }

  void Out(std::uint16_t offset, std::uint8_t value) override {
    switch (offset) {
      case kTrb610Ch0LowOffset:
      case kTrb610Ch1LowOffset:
        low_[offset / 2] = value;
        return;
      case kTrb610Ch0HighOffset:
      case kTrb610Ch1HighOffset: {
        int ch = offset / 2;
        // Low byte 0x34 followed by high byte 0xA2 loads 0x234, because the upper four bits of the
        // high byte are masked off. low_ is kept, so a later high byte alone combines with the
        // same low byte.
        dac_[ch].Load(static_cast<std::uint16_t>(low_[ch] | ((value & 0x0F) << 8)));
        if (!jumpers().sync_ao) dac_[ch].Update();
        return;
      }
      case kTrb610SyncOffset:
        if (jumpers().sync_ao) {
          dac_[0].Update();
          dac_[1].Update();
        }
        return;
      case kTrb610EnableOffset:
        enabled_ = (value & kTrb610OutputEnable) != 0;
        return;
      default:
        undecoded_.Note("TRB-610", jumpers().base, offset, value);
        return;
    }
  }

  double AnalogOutputVolts(int channel) const override {
    if (channel < 0 || channel > 1) return 0.0;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    const AoJumpers& ao = jumpers().ao[channel];
    if (!enabled_ || ao.current_loop) return 0.0;
    // On the external reference the unipolar output stage has a gain of two:
    // full scale is twice VREF, so VREF itself is the mid code 2048.
    if (ao.external_reference && ao.low == 0.0) {
      // With a 5 V reference the span is 0 to 10 V, so code 1024 gives 2.5 V.
      return Dac12::Volts(dac_[channel].code(), 0.0, 2.0 * ao.high);
    }
    return Dac12::Volts(dac_[channel].code(), ao.low, ao.high);
  }

  double AnalogOutputMilliamps(int channel) const override {
    if (channel < 0 || channel > 1) return 0.0;
    std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
    // A disabled loop reads 0 mA, which differs from the 4 mA of code 0 on an enabled one. Code
    // 2048 gives 12 mA.
    if (!enabled_ || !jumpers().ao[channel].current_loop) return 0.0;
    return Dac12::LoopMilliamps(dac_[channel].code());
  }

 private:
  Machine& machine_;
  std::array<Dac12, 2> dac_;
  std::array<std::uint8_t, 2> low_{};
  bool enabled_ = false;
  UndecodedWriteLog undecoded_;
};

}  // namespace

std::unique_ptr<Card> MakeTrb610(Machine& machine, const CardJumpers& jumpers) {
  return std::make_unique<Trb610Card>(machine, jumpers);
}

}  // namespace sim
