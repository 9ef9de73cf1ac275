// The analog operations' refusals, with words for their cause and for what
// the card accepts (QelResultText shows them).
#pragma once

#include <cstdint>

#include "core/device_record.h"

namespace qel {

// ErrInvalidChannel: an A/D channel beyond the configured inputs.
std::uint32_t RefuseInputChannel(const DeviceRecord* record, std::uint32_t channel);
// ErrNotSupported: a card without analog inputs.
std::uint32_t RefuseNoAnalogInput(const DeviceRecord* record);
// ErrInvalidGain: a gain code beyond the card's (or `highest`, when the
// operation takes fewer).
std::uint32_t RefuseGain(const DeviceRecord* record, std::uint32_t gain, std::uint32_t highest);
// ErrInvalidParameter: a channel count for a run of inputs.
std::uint32_t RefuseChannelCount(const DeviceRecord* record, std::uint32_t count);

// ErrNoExpansion: a thermocouple asked of a channel without an expansion
// board; names the channels that have one.
std::uint32_t RefuseNoBoardOnChannel(const DeviceRecord* record, std::uint32_t channel);

// ErrNotSupported: a card without analog outputs (or without the feature).
std::uint32_t RefuseNoAnalogOutput(const DeviceRecord* record, const char* what);
// ErrInvalidChannel: an output the card does not have.
std::uint32_t RefuseOutputChannel(const DeviceRecord* record, std::uint32_t channel);
// ErrInvalidChannel: a current on a voltage output, or the other way round.
std::uint32_t RefuseOutputKind(const DeviceRecord* record, std::uint32_t channel,
                               bool wanted_current);
// ErrOutOfRange: a value outside the output's configured range.
std::uint32_t RefuseOutputValue(const DeviceRecord* record, std::uint32_t channel, float value,
                                bool current);

// The number of analog outputs of a board (2 on the TRB-610, 1 on the
// TRB-623, else 0).
std::uint16_t AnalogOutputCount(std::uint32_t board_id);

}  // namespace qel
