/*
 * Words the errors for analog calls that are turned down. Each refusal function combines the
 * record's settings with the rejected argument and returns what Refuse gives for the error code
 * and message. None of them tests whether the refusal is justified: the caller has decided that,
 * and must pass a non-null record. The helpers in the unnamed namespace supply text fragments, and
 * AnalogOutputCount supplies the output limits.
 */
#include "analog/analog_refusals.h"

#include <string>

#include "analog/analog_input.h"
#include "analog/ao_scaling.h"
#include "core/board_catalogue.h"
#include "core/board_resources.h"
#include "core/refusal.h"

namespace qel {
namespace {

const char* Model(const DeviceRecord* record) { return BoardModelText(record->settings.board_id); }

// "0 +/-5V, 1 +/-2.5V, ..." in gain-code order, from the card's descriptor.
std::string GainList(std::uint32_t board_id, std::uint32_t highest) {
  const DeviceFeatures* features = FindBoardFeatures(board_id);
  std::string text;
  // Looping over codes outside and table entries inside gives code order whatever the table's
  // order. A code with several ranges appears once for each, and a board without a descriptor
  // yields an empty string.
  for (std::uint32_t code = 0; code <= highest && features != nullptr; ++code) {
    // The second bound holds even if range_count is larger than the table limit.
    for (std::uint32_t i = 0; i < features->range_count && i < QEL_MAX_RANGE_ENTRIES; ++i) {
      const RangeEntry& range = features->ranges[i];
      if (range.gain_code != code) continue;
      if (!text.empty()) text += ", ";
      text += std::to_string(code) + " " + range.label;
    }
  }
  return text;
}

// %g drops trailing zeros, so 10.0f reads "10" and 2.5f reads "2.5".
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

}  // namespace

std::uint32_t RefuseInputChannel(const DeviceRecord* record, std::uint32_t channel) {
  const std::uint16_t count = AdChannelCount(record->settings);
  // AdChannelCount gives 8 or 16, so the last channel shown is 7 or 15 and the subtraction cannot
  // wrap.
  return Refuse(record, ErrInvalidChannel,
                "channel %u: the %s is set for %u %s inputs, channels 0-%u", channel, Model(record),
                count, record->settings.ChanConfig != 0 ? "differential" : "single-ended",
                count - 1u);
}

std::uint32_t RefuseNoAnalogInput(const DeviceRecord* record) {
  return Refuse(record, ErrNotSupported, "the %s has no analog inputs", Model(record));
}

std::uint32_t RefuseGain(const DeviceRecord* record, std::uint32_t gain, std::uint32_t highest) {
  // The string from GainList is a temporary that lives until the whole call to Refuse has
  // finished, so its c_str() pointer is good while the message is formatted.
  return Refuse(record, ErrInvalidGain, "gain code %u: the %s takes gain codes 0-%u (%s)", gain,
                Model(record), highest, GainList(record->settings.board_id, highest).c_str());
}

std::uint32_t RefuseChannelCount(const DeviceRecord* record, std::uint32_t count) {
  const std::uint16_t inputs = AdChannelCount(record->settings);
  return Refuse(record, ErrInvalidParameter, "%u channels: a run takes 1 to %u of the %s's inputs",
                count, inputs, Model(record));
}

std::uint32_t RefuseNoBoardOnChannel(const DeviceRecord* record, std::uint32_t channel) {
  const std::uint16_t count = AdChannelCount(record->settings);
  std::string boards;
  // Collects the channels that do have a board: boards on 2 and 5 give "2, 5". The comma found in
  // that text later selects the plural "channels".
  for (std::uint16_t ch = 0; ch < count; ++ch) {
    if (record->settings.daughters[ch].board_type == kKsbNone) continue;
    boards += (boards.empty() ? "" : ", ") + std::to_string(ch);
  }
  if (boards.empty()) {
    return Refuse(record, ErrNoExpansion, "channel %u has no expansion board, nor has any other",
                  channel);
  }
  return Refuse(record, ErrNoExpansion,
                "channel %u has no expansion board (boards on channel%s %s)", channel,
                boards.find(',') != std::string::npos ? "s" : "", boards.c_str());
}

std::uint16_t AnalogOutputCount(std::uint32_t board_id) {
  if (board_id == kBoardTrb610) return 2;
  if (board_id == kBoardTrb623) return 1;
  return 0;
}

std::uint32_t RefuseNoAnalogOutput(const DeviceRecord* record, const char* what) {
  return Refuse(record, ErrNotSupported, "the %s has no %s", Model(record), what);
}

std::uint32_t RefuseOutputChannel(const DeviceRecord* record, std::uint32_t channel) {
  const std::uint16_t outputs = AnalogOutputCount(record->settings.board_id);
  // A single output gets its own wording, as the general message would read "0-0".
  if (outputs == 1) {
    return Refuse(record, ErrInvalidChannel, "output %u: the %s has one analog output, 0", channel,
                  Model(record));
  }
  // With two outputs this reads "0-1". A count of 0 would wrap in the unsigned subtraction, so
  // callers refuse boards without analog outputs first.
  return Refuse(record, ErrInvalidChannel, "output %u: the %s has analog outputs 0-%u", channel,
                Model(record), outputs - 1u);
}

std::uint32_t RefuseOutputKind(const DeviceRecord* record, std::uint32_t channel,
                               bool wanted_current) {
  // The channel indexes the settings unchecked, so it must already have passed the caller's
  // channel test.
  const AoChannelSettings& ao = record->settings.ao[channel];
  if (wanted_current) {
    return Refuse(record, ErrInvalidChannel,
                  "output %u is set for a voltage range (%s to %s V), not a 4-20 mA current loop",
                  channel, Number(ao.voltage_low).c_str(), Number(ao.voltage_high).c_str());
  }
  if (AoInCurrentMode(ao)) {
    return Refuse(record, ErrInvalidChannel,
                  "output %u is set for a current loop (%s to %s mA), not a voltage range", channel,
                  Number(ao.current_low).c_str(), Number(ao.current_high).c_str());
  }
  // Reached when a voltage was wanted and the channel is not in current mode either, as with an
  // output never configured, whose voltage high is 0.
  return Refuse(record, ErrInvalidChannel, "output %u has no voltage range configured", channel);
}

std::uint32_t RefuseOutputValue(const DeviceRecord* record, std::uint32_t channel, float value,
                                bool current) {
  const AoChannelSettings& ao = record->settings.ao[channel];
  const float low = current ? ao.current_low : ao.voltage_low;
  const float high = current ? ao.current_high : ao.voltage_high;
  const char* unit = current ? "mA" : "V";
  return Refuse(record, ErrOutOfRange, "%s %s is outside output %u's range, %s to %s %s",
                Number(value).c_str(), unit, channel, Number(low).c_str(), Number(high).c_str(),
                unit);
}

}  // namespace qel
