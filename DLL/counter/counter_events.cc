// Event counting: a counter counts the pulses on its input pin down from
// 0xFFFF; the record extends the 16-bit count by noticing wraps between
// reads, so a caller that reads at least once per 65536 events loses none.
//
// The 8254 in mode 0 loads a written count on the first input edge and
// counts down from it on the following ones; until that first edge it
// reads one more than the count, 0 after 0xFFFF (counter_registers.h). So
// N edges after the start, whatever the counter held before, read
// (0x10000 - N) modulo 65536: the first edge is counted like the others and
// a read before it finds 0 edges.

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
  // Fewer edges into the 16-bit period than at the last read: the counter
  // has passed a multiple of 65536 edges since.
  const std::uint32_t period_edges = EdgesModulo65536(value);
  if (period_edges < EdgesModulo65536(r->event_last_value[n])) ++r->event_overflow[n];
  r->event_last_value[n] = value;
  // Reported as wraps and the events of the current period, 1 to 65536 once
  // the first edge has come: a period just completed shows as 65536 of the
  // period before, not as 0 of the next.
  if (period_edges == 0 && r->event_overflow[n] > 0) {
    *overflow = static_cast<std::uint16_t>(r->event_overflow[n] - 1);
    *count = 0x10000u;
  } else {
    *overflow = r->event_overflow[n];
    *count = period_edges;
  }
}

void ReadTrb623(DeviceRecord* r, CounterChip& chip, std::uint16_t n, std::uint16_t* overflow,
                std::uint32_t* count) {
  const std::uint16_t value = chip.ReadLatched();
  if (r->first_read[n] == 1) {
    // Until the counter is seen reloaded, the start's latched value is the
    // reference: unchanged means no input edge yet (the chip reads 0 until
    // the first edge loads the count), lower means a counter that went on
    // counting down from it (not one that loads its count on the first
    // edge, as this chip does).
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
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  qel::CounterChip chip(r, counter);
  r->event_overflow[counter] = 0;
  if (!chip.is_trb623()) {
    chip.WriteControl(qel::CounterModeCount(counter));
    chip.WriteCount(qel::kStartCount);
    // What the counter reads until the first edge loads the count: no edge
    // counted yet.
    r->event_last_value[counter] = qel::kCountBeforeLoad;
  } else {
    r->first_read[counter] = 1;
    chip.SelectClock(qel::kTrb623ClockExternal);
    chip.WriteControl(qel::CounterModeCount(counter));
    chip.WriteCount(qel::kStartCount);
    r->event_last_value[counter] = chip.ReadLatched();
    r->event_accumulated[counter] = 0;
  }
  return 0;
}

QEL_API std::uint32_t CounterEventRead(DeviceHandle handle, std::uint16_t counter,
                                       std::uint16_t* overflow, std::uint32_t* count) {
  qel::DeviceRecord* r = nullptr;
  if (const std::uint32_t error = CheckCounterCall(handle, counter, &r)) return error;
  if (overflow == nullptr || count == nullptr) return DeviceError(r, ErrInvalidParameter);
  qel::CounterChip chip(r, counter);
  if (chip.is_trb623()) {
    qel::ReadTrb623(r, chip, counter, overflow, count);
  } else {
    qel::ReadTrb630(r, chip, counter, overflow, count);
  }
  return 0;
}

}  // extern "C"
