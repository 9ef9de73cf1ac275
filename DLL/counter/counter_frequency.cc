// Frequency measurement with a software gate: the counter counts input
// pulses, and each read divides the pulses since the previous read (or the
// start) by the time between them on the system's millisecond tick.

#include <windows.h>

#include "core/device_record.h"
#include "counter/counter_chip.h"
#include "counter/counter_registers.h"
#include "qeltrbs.h"

extern "C" {

QEL_API std::uint32_t CounterFreqStart(DeviceHandle handle, std::uint16_t counter,
                                       std::uint16_t /*gate_period*/, std::uint16_t /*gate_mode*/) {
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  qel::CounterChip chip(r, counter);
  r->freq_previous_count[counter] = 0;
  if (chip.is_trb623()) {
    r->first_read[counter] = 1;
    chip.SelectClock(qel::kTrb623ClockExternal);
  }
  chip.WriteControl(qel::CounterModeCount(counter));
  chip.WriteCount(0xFFFF);
  r->freq_start_tick[counter] = GetTickCount();
  return 0;
}

QEL_API std::uint32_t CounterFreqRead(DeviceHandle handle, std::uint16_t counter,
                                      float* frequency) {
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  if (frequency == nullptr) return DeviceError(r, ErrInvalidParameter);
  qel::CounterChip chip(r, counter);
  const std::uint16_t value = chip.ReadLatched();
  const std::uint32_t now = GetTickCount();
  // Pulses counted since the start, modulo 65536: the first one loads the
  // count, and until it comes the counter reads 0 (counter_registers.h).
  const std::uint32_t counted = qel::EdgesModulo65536(value);
  if (now == r->freq_start_tick[counter]) return DeviceError(r, ErrIntervalTooShort);

  const std::uint32_t elapsed_ms = now - r->freq_start_tick[counter];  // wraps with the tick
  const double rate = 1000.0 / static_cast<double>(elapsed_ms);
  // A count below the previous one: the counter went once through a
  // multiple of 65536 pulses since then.
  const std::uint32_t pulses = (counted - r->freq_previous_count[counter]) & 0xFFFFu;
  *frequency = static_cast<float>(static_cast<double>(pulses) * rate);
  r->freq_previous_count[counter] = counted;
  r->freq_start_tick[counter] = now;
  return 0;
}

}  // extern "C"
