// The A/D front end (see ad_converter.h).
#include "sim/chips/ad_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

// Simulates a scanning A/D converter with a gain per channel. Start samples the input and
// schedules Finish, which publishes the result and calls on_done_; the result is then read as two
// bytes or one word. The ranges are copied, at most kMaxGainCodes of them, so the caller's array
// need not outlive the constructor.
AdConverter::AdConverter(Clock& clock, const AdRange* ranges, int range_count,
                         Nanos conversion_time)
    : clock_(clock),
      range_count_(std::min(range_count, kMaxGainCodes)),
      conversion_time_(conversion_time) {
  for (int i = 0; i < range_count_; ++i) ranges_[i] = ranges[i];
}

AdConverter::~AdConverter() {
  // The scheduled event holds a pointer to this object, so it must not fire after destruction.
  if (done_event_ != 0) clock_.Cancel(done_event_);
}

void AdConverter::Reset() {
  if (done_event_ != 0) clock_.Cancel(done_event_);
  done_event_ = 0;
  gains_.fill(0);
  first_ = last_ = current_ = 0;
  busy_ = ready_ = false;
  code_ = 0;
  result_channel_ = 0;
  lost_triggers_ = 0;
}

void AdConverter::SetInput(int channel, AnalogSignal* signal) {
  if (channel >= 0 && channel < kChannels) inputs_[channel] = signal;
}

void AdConverter::WriteScan(std::uint8_t value) {
  // 0x52 scans from channel 2 to channel 5, starting again at 2.
  first_ = Wrap(value & 0x0F);
  last_ = Wrap(value >> 4);
  current_ = first_;
}

// The gain goes to the current channel, so the scan must be written first to select it.
void AdConverter::WriteGain(std::uint8_t value) { gains_[current_] = value & 0x0F; }

AdRange AdConverter::RangeOf(int gain_code) {
  if (gain_code < range_count_) return ranges_[gain_code];
  if (!logged_bad_gain_) {
    std::fprintf(stderr, "sim: A/D gain code %d is not decoded by this card; +/-10 V used\n",
                 gain_code);
    logged_bad_gain_ = true;
  }
  return AdRange{-10.0, 10.0};
}

std::uint16_t AdConverter::Convert(double volts, const AdRange& range) {
  if (std::isnan(volts)) volts = 0.0;
  double code;
  if (range.low < 0.0) {
    // On +/-5 V, 0 V gives 2047, 2.5 V gives 3071, and -5 V gives -1, which the clamp raises to 0.
    // Only range.high sets the scale, so bipolar ranges must be symmetric.
    code = 2047.0 + std::round(volts * 2048.0 / range.high);
  } else {
    code = std::round(volts * 4095.0 / range.high);
  }
  return static_cast<std::uint16_t>(std::clamp(code, 0.0, 4095.0));
}

bool AdConverter::Start(Nanos t) {
  if (busy_) {
    ++lost_triggers_;
    return false;
  }
  int channel = current_;
  AnalogSignal* in = inputs_[channel];
  double volts = in != nullptr ? in->Volts(t) : 0.0;
  // The code is held as pending, so the previous result stays readable until Finish.
  pending_code_ = Convert(volts, RangeOf(gains_[channel]));
  pending_channel_ = channel;
  current_ = channel == last_ ? first_ : Wrap(channel + 1);
  busy_ = true;
  done_event_ = clock_.ScheduleAt(t + conversion_time_, [this] { Finish(); });
  return true;
}

void AdConverter::Finish() {
  done_event_ = 0;
  busy_ = false;
  ready_ = true;
  code_ = pending_code_;
  result_channel_ = pending_channel_;
  // Called last, when the result is in place and busy_ is clear, so the callback can read it or
  // start another conversion.
  if (on_done_) on_done_();
}

std::uint8_t AdConverter::ReadLow() const {
  return static_cast<std::uint8_t>(((code_ & 0x0F) << 4) | (result_channel_ & 0x0F));
}

std::uint8_t AdConverter::ReadHigh() {
  ready_ = false;
  return static_cast<std::uint8_t>(code_ >> 4);
}

std::uint16_t AdConverter::TakeWord() {
  // Code 0xABC from channel 5 gives low byte 0xC5, high byte 0xAB and word 0xABC5. Reading the
  // high byte also clears ready_.
  std::uint16_t low = ReadLow();
  return static_cast<std::uint16_t>(low | (ReadHigh() << 8));
}

std::uint8_t AdConverter::StatusBits() const {
  // Bit 7 is clear only when a result waits and no conversion runs. The low bits give the channel
  // to be converted next, not the result's channel.
  return static_cast<std::uint8_t>(((busy_ || !ready_) ? 0x80 : 0x00) | (current_ & 0x0F));
}

}  // namespace sim
