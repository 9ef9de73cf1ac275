// The 12-bit A/D front end of the analog input cards: a 16-channel
// multiplexer that scans first..last, a gain latch per channel, a
// programmable-gain amplifier with one input range per gain code, a
// sample-and-hold and a successive-approximation converter.
//
// Multiplexer: a scan write (bits 7-4 last, 3-0 first) makes the first
// channel current. Each conversion converts the current channel and then
// moves to the next one, from last back to first (a scan may wrap past the
// highest channel: first 14, last 1 converts 14, 15, 0, 1, 14, ...). With 8
// differential inputs the channel numbers are taken modulo 8.
// Gain latches: a gain write sets the latch of the current channel; each
// conversion uses the latch of the channel it converts.
// Conversion: the input is sampled when the conversion starts (the trigger's
// time); the result is ready `conversion_time` later. A trigger during a
// conversion is lost (counted in lost_triggers()).
// Transfer function: the converter is calibrated the way the driver reads
// it. Bipolar range +/-FS: code = 2047 + round(V * 2048 / FS), so 0 V is
// code 2047 and +FS code 4095; unipolar 0..FS: code = round(V * 4095 / FS).
// Out-of-range inputs clip at 0 and 4095; an open input reads 0 V.
// Data register: low byte bits 7-4 data bits 3-0 and bits 3-0 the channel the
// result belongs to; high byte data bits 11-4. Reading the high byte takes
// the result: until the next conversion ends there is "no result ready".
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/clock.h"
#include "sim/signal.h"

namespace sim {

// The input range of one gain code, volts.
struct AdRange {
  double low;
  double high;
};

class AdConverter {
 public:
  static constexpr int kChannels = 16;
  static constexpr int kMaxGainCodes = 16;

  // `ranges[g]` is the range of gain code g, for g < range_count; other codes
  // are not decoded by the card (logged once, converted at +/-10 V).
  AdConverter(Clock& clock, const AdRange* ranges, int range_count, Nanos conversion_time);
  ~AdConverter();
  AdConverter(const AdConverter&) = delete;
  AdConverter& operator=(const AdConverter&) = delete;

  void Reset();
  void SetInput(int channel, AnalogSignal* signal);
  // 16 (single-ended) or 8 (differential).
  void set_channel_count(int count) { channel_count_ = count; }
  int channel_count() const { return channel_count_; }

  void WriteScan(std::uint8_t value);
  std::uint8_t scan() const { return static_cast<std::uint8_t>((last_ << 4) | first_); }
  void WriteGain(std::uint8_t value);
  std::uint8_t gain(int channel) const { return gains_[channel]; }
  int current_channel() const { return current_; }

  // Starts a conversion of the current channel sampled at time `t`; false
  // (trigger lost) while one is running. `on_done` runs when it ends.
  bool Start(Nanos t);
  void set_on_done(std::function<void()> on_done) { on_done_ = std::move(on_done); }
  Nanos conversion_time() const { return conversion_time_; }

  bool busy() const { return busy_; }
  bool result_ready() const { return ready_; }
  std::uint8_t ReadLow() const;
  std::uint8_t ReadHigh();  // takes the result
  // The low and high byte of the last result as a word (low | high << 8),
  // for a transfer that takes the result (DMA, FIFO).
  std::uint16_t TakeWord();
  std::uint16_t result_code() const { return code_; }
  int result_channel() const { return result_channel_; }
  // Status bits the front end drives: bit 7 no result ready (converting or
  // taken), bits 3-0 the channel the next conversion takes.
  std::uint8_t StatusBits() const;
  int lost_triggers() const { return lost_triggers_; }

  // The code the converter gives for `volts` on `range`.
  static std::uint16_t Convert(double volts, const AdRange& range);
  AdRange RangeOf(int gain_code);

 private:
  void Finish();
  int Wrap(int channel) const { return channel % channel_count_; }

  Clock& clock_;
  std::array<AdRange, kMaxGainCodes> ranges_{};
  int range_count_;
  Nanos conversion_time_;
  std::array<AnalogSignal*, kChannels> inputs_{};
  std::array<std::uint8_t, kChannels> gains_{};
  int channel_count_ = kChannels;
  int first_ = 0;
  int last_ = 0;
  int current_ = 0;
  bool busy_ = false;
  bool ready_ = false;
  std::uint16_t code_ = 0;
  std::uint16_t pending_code_ = 0;
  int result_channel_ = 0;
  int pending_channel_ = 0;
  int lost_triggers_ = 0;
  EventId done_event_ = 0;
  std::function<void()> on_done_;
  bool logged_bad_gain_ = false;
};

}  // namespace sim
