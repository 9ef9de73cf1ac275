// Event counting: a counter counts the pulses on its input pin down from
// 0xFFFF; the record extends the 16-bit count by noticing wraps between
// reads, so a caller that reads at least once per 65536 events loses none.

#include "core/device_record.h"
#include "counter/counter_chip.h"
#include "counter/counter_registers.h"
#include "qeltrbs.h"

namespace qel {
namespace {

constexpr std::uint16_t kStartCount = 0xFFFF;
// The TRB-623 reports "overflowed" once its wrap count passes this mark.
constexpr std::uint16_t kTrb623OverflowMark = 63335;

void ReadTrb630(DeviceRecord* r, CounterChip& chip, std::uint16_t n, std::uint16_t* overflow,
                std::uint32_t* count) {
  const std::uint16_t value = chip.ReadLatched();
  // A count above the last one seen means the counter went through 0.
  if (value > r->event_last_value[n]) ++r->event_overflow[n];
  r->event_last_value[n] = value;
  *overflow = r->event_overflow[n];
  *count = 0x10000u - value;  // events of the current 16-bit period, 1 to 65536
}

void ReadTrb623(DeviceRecord* r, CounterChip& chip, std::uint16_t n, std::uint16_t* overflow,
                std::uint32_t* count) {
  const std::uint16_t value = chip.ReadLatched();
  if (r->first_read[n] == 1) {
    // Until the counter is seen reloaded, the start's latched value is the
    // reference: unchanged means no input edge yet, lower means the counter
    // is still counting down from it.
    if (value == r->event_last_value[n]) {
      *count = 0;
      return;
    }
    if (r->event_last_value[n] > value && r->event_last_value[n] != kStartCount) {
      r->event_accumulated[n] = static_cast<std::uint32_t>(r->event_last_value[n] - value);
      *count = r->event_accumulated[n];
      return;
    }
    r->first_read[n] = 0;
    r->event_last_value[n] = kStartCount;
  }
  // Events of the current 16-bit period, 1 to 65536. A counter standing at 0
  // has counted a whole period that the overflow count does not hold yet:
  // it goes up only when a later read finds the counter reloaded.
  const std::uint32_t period_events = 0x10000u - value;
  if (r->event_last_value[n] < value) ++r->event_overflow[n];
  *overflow = r->event_overflow[n] > kTrb623OverflowMark ? 1 : 0;
  *count = period_events + static_cast<std::uint32_t>(r->event_overflow[n]) * 0x10000u +
           r->event_accumulated[n];
  r->event_last_value[n] = value;
}

}  // namespace
}  // namespace qel

extern "C" {

QEL_API std::uint32_t CounterEventStart(DeviceHandle handle, std::uint16_t counter,
                                        std::uint16_t /*gate_mode*/) {
  using namespace qel;
  DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  CounterChip chip(r, counter);
  r->event_overflow[counter] = 0;
  if (!chip.is_trb623()) {
    chip.WriteControl(CounterModeCount(counter));
    chip.WriteCount(kStartCount);
    r->event_last_value[counter] = kStartCount;
  } else {
    r->first_read[counter] = 1;
    chip.SelectClock(kTrb623ClockExternal);
    chip.WriteControl(CounterModeCount(counter));
    chip.WriteCount(kStartCount);
    r->event_last_value[counter] = chip.ReadLatched();
    r->event_accumulated[counter] = 0;
  }
  return 0;
}

QEL_API std::uint32_t CounterEventRead(DeviceHandle handle, std::uint16_t counter,
                                       std::uint16_t* overflow, std::uint32_t* count) {
  using namespace qel;
  DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  if (overflow == nullptr || count == nullptr) return DeviceError(r, ErrInvalidParameter);
  CounterChip chip(r, counter);
  if (chip.is_trb623()) {
    ReadTrb623(r, chip, counter, overflow, count);
  } else {
    ReadTrb630(r, chip, counter, overflow, count);
  }
  return 0;
}

}  // extern "C"
