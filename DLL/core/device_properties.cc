// Numbered device properties: the output ranges of the analog output cards
// (TRB-610, TRB-623) and the range of one output channel. A host reads them
// through DriverProc code 109 and changes a channel's range with code 108;
// the change lives in the open record only, not in the configuration store.

#include <cstring>
#include <span>

#include "core/device_record.h"
#include "core/properties.h"
#include "qeltrbs_features.h"

namespace qel {
namespace {

constexpr AoRangeEntry kTrb610Ranges[] = {
    {6, 0, 5.0f, 0.0f},  {6, 0, 10.0f, 0.0f},   {6, 0, 2.5f, -2.5f},
    {6, 0, 5.0f, -5.0f}, {6, 0, 10.0f, -10.0f}, {6, 1, 20.0f, 4.0f},
};
constexpr AoRangeEntry kTrb623Ranges[] = {
    {2, 0, 5.0f, 0.0f},
    {2, 0, 10.0f, 0.0f},
};

// The card's output range list; empty for a card without analog outputs.
std::span<const AoRangeEntry> OutputRanges(std::uint32_t board_id) {
  switch (board_id) {
    case kBoardTrb610:
      return kTrb610Ranges;
    case kBoardTrb623:
      return kTrb623Ranges;
    default:
      return {};
  }
}

// Output channels: two on the TRB-610, one on the TRB-623.
std::uint16_t OutputChannels(std::uint32_t board_id) { return board_id == kBoardTrb610 ? 2 : 1; }

// Fills `out` from the channel's settings. A channel set to a current range
// keeps it in the current fields (voltage fields 0) and the other way round.
void DescribeChannel(const DeviceRecord& record, std::uint16_t channel, AoChannelRangeRecord* out) {
  const AoChannelSettings& ao = record.settings.ao[channel];
  out->range_count = static_cast<std::uint16_t>(OutputRanges(record.settings.board_id).size());
  out->reference = ao.reference;
  if (ao.current_high != 0.0f) {
    out->is_current = 1;
    out->high = ao.current_high;
    out->low = ao.current_low;
  } else {
    out->is_current = 0;
    out->high = ao.voltage_high;
    out->low = ao.voltage_low;
  }
}

}  // namespace

std::uint32_t DeviceGetProperty(DeviceHandle handle, std::uint16_t id, void* buffer,
                                std::uint32_t* length) {
  DeviceRecord* record = RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const auto ranges = OutputRanges(record->settings.board_id);
  std::uint32_t required;
  if (id == kPropertyOutputRanges || id == kPropertyChannelRange) {
    if (ranges.empty()) return DeviceError(record, ErrNotSupported);
    required = id == kPropertyOutputRanges
                   ? static_cast<std::uint32_t>(ranges.size_bytes())
                   : static_cast<std::uint32_t>(sizeof(AoChannelRangeRecord));
  } else {
    return DeviceError(record, ErrInvalidProperty);
  }
  // The length travels both ways; without it there is nothing to answer in.
  if (length == nullptr) return DeviceError(record, ErrInvalidParameter);

  if (id == kPropertyChannelRange && buffer != nullptr && *length >= required) {
    AoChannelRangeRecord channel_range;
    std::memcpy(&channel_range, buffer, sizeof(channel_range));
    if (channel_range.channel >= OutputChannels(record->settings.board_id)) {
      return DeviceError(record, ErrInvalidChannel);
    }
    DescribeChannel(*record, channel_range.channel, &channel_range);
    std::memcpy(buffer, &channel_range, sizeof(channel_range));
    *length = required;
  }

  if (buffer == nullptr) {
    *length = required;
    return 0;
  }
  if (*length < required) {
    *length = required;
    return DeviceError(record, ErrInvalidParameter);
  }
  if (id == kPropertyOutputRanges) {
    std::memset(buffer, 0, *length);
    std::memcpy(buffer, ranges.data(), required);
    *length = required;
  }
  return 0;
}

std::uint32_t DeviceSetProperty(DeviceHandle handle, std::uint16_t id, void* buffer,
                                std::uint32_t length) {
  DeviceRecord* record = RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  if (id != kPropertyOutputRanges && id != kPropertyChannelRange) {
    return DeviceError(record, ErrInvalidProperty);
  }
  // Either identifier takes one channel's range record.
  if (OutputRanges(record->settings.board_id).empty()) {
    return DeviceError(record, ErrNotSupported);
  }
  if (length < sizeof(AoChannelRangeRecord)) return ErrInvalidRange;  // bare, no device part
  if (buffer == nullptr) return DeviceError(record, ErrInvalidParameter);
  AoChannelRangeRecord in;
  std::memcpy(&in, buffer, sizeof(in));
  if (in.channel >= OutputChannels(record->settings.board_id)) {
    return DeviceError(record, ErrInvalidChannel);
  }
  AoChannelSettings& ao = record->settings.ao[in.channel];
  ao.reference = in.reference;
  if (in.is_current != 0) {
    ao.current_high = in.high;
    ao.current_low = in.low;
    ao.voltage_high = 0.0f;
    ao.voltage_low = 0.0f;
  } else {
    ao.voltage_high = in.high;
    ao.voltage_low = in.low;
    ao.current_high = 0.0f;
    ao.current_low = 0.0f;
  }
  return 0;
}

}  // namespace qel
