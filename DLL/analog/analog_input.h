// Analog input cards: operations shared inside the library (the exported
// ones are declared in qeltrbs.h).
#pragma once

#include <cstdint>

#include "core/device_record.h"
#include "core/device_settings.h"
#include "qeltrbs.h"

namespace qel {

// First-open set-up of the analog input cards (TRB-620/621/622/623): parks
// the multiplexer on channel 0 alone, selects the software trigger, clears
// the pacer control, and clears the record's acquisition gains and
// conversion delay. Called by InitBoard once per DeviceRecord.
void AnalogInputFirstOpen(DeviceRecord* record);

// Number of A/D inputs of an analog input card as configured: 8 differential
// when ChanConfig is non-zero, 16 single-ended otherwise.
std::uint16_t AdChannelCount(const DeviceSettings& settings);

// One software-started conversion on the channel the multiplexer points at.
// Starts it, polls the status at most 2048 times after the first read,
// makes (delay_count - 1) delay reads when delay_count is above 1, then
// reads the two data bytes. Returns the 12-bit reading, or 0xFFFF
// (kConversionTimedOut) when the converter did not finish in time. Assumes
// the control register already selects the software trigger.
std::uint16_t AIConvertOnce(DeviceRecord* record, std::uint16_t delay_count);

// The expansion-board path of AIVoltageInExp: selects `exp_channel` on the
// channel's multiplexing board, configures and reads the A/D channel, and
// stores the voltage at the board's input (the A/D voltage divided by the
// board's gain). The caller has checked handle, pointer, board, gain and
// channel. Returns 0 or a device error; ErrInvalidParameter, before any
// register is touched, when the entry's gain is 0 or so small that the
// divided full scale is not a finite number.
std::uint32_t AIVoltageInMux(DeviceRecord* record, std::uint16_t channel, std::uint16_t gain,
                             std::uint16_t exp_channel, float* voltage);

// Busy-waits until the system tick count has moved on by at least
// `milliseconds`, without yielding; survives the tick count's wrap-around.
void DelayMs(std::uint32_t milliseconds);

// The handle the library's own calls pass for a record.
inline DeviceHandle HandleOf(DeviceRecord* record) {
  return reinterpret_cast<DeviceHandle>(record);
}

}  // namespace qel
