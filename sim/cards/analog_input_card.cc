// The analog input card model (see analog_input_card.h).
#include "sim/cards/analog_input_card.h"

#include <cstdio>

#include "sim/machine.h"

namespace sim {

// Maps port reads and writes onto an A/D converter, an 8254 timer and two digital ports, and
// carries finished conversions on to an interrupt or DMA. Software writes, pacer edges and
// external edges all start conversions through StartConversion; the converter's done callback then
// runs ConversionEnded, which calls the virtual OnConversionDone. The control register chooses
// both trigger and routing, so writing it refreshes the interrupt line and both trigger events.
// Pacer and external edges are clock events computed ahead of time, and each edge handler
// schedules its successor. Setters and observers lock the machine mutex, while In and Out rely on
// the caller holding it.
AnalogInputCard::AnalogInputCard(const AnalogInputModel& model, Machine& machine,
                                 const CardJumpers& jumpers)
    : Card(jumpers),
      machine_(machine),
      ad_(machine.clock(), model.ranges, model.range_count, model.conversion_time),
      model_(model),
      timer_(machine.clock()),
      pacer_crystal_(jumpers.pacer_clock_mhz * 1e6),
      counter0_internal_(kAdCounter0InternalHz) {
  ad_.set_channel_count(jumpers.differential ? 8 : 16);
  ad_.set_on_done([this] { ConversionEnded(); });
  timer_.SetClockSource(0, &counter0_external_);
  timer_.SetClockSource(1, &pacer_crystal_);
  // Cascades counter 2 behind counter 1, so their divisors multiply: a 10 MHz crystal with
  // divisors 100 and 1000 gives 10,000,000 / 100,000 = 100 triggers per second.
  timer_.SetClockSource(2, &timer_.OutEdges(1));
}

AnalogInputCard::~AnalogInputCard() {
  // The scheduled callbacks capture this, so a pending one must not outlive the card.
  CancelEvent(pacer_event_);
  CancelEvent(external_event_);
}

// An id of 0 means no event; resetting it through the reference makes a second cancel do nothing.
void AnalogInputCard::CancelEvent(EventId& id) {
  if (id != 0) machine_.clock().Cancel(id);
  id = 0;
}

void AnalogInputCard::LogUnimplementedWrite(std::uint16_t offset, std::uint8_t value) {
  undecoded_.Note(model_.name, jumpers().base, offset, value);
}

std::uint8_t AnalogInputCard::In(std::uint16_t offset) {
  Nanos now = machine_.clock().Now();
  switch (offset) {
    case kAdLowOffset:
      return ReadDataLow();
    case kAdHighOffset:
      return ReadDataHigh();
    case kAdMuxScanOffset:
      return ad_.scan();
    case kAdDigital0Offset:
      return di_[0].Read(now);
    case kAdStatusOffset:
      return ReadStatus();
    case kAdControlOffset:
      return control_;
    case kAdPacerControlOffset:
      return pacer_control_;
    case kAdDigital1Offset:
      return di_[1].Read(now);
    case kAdTimerOffset:
    case kAdTimerOffset + 1:
    case kAdTimerOffset + 2:
    case kAdTimerOffset + 3:
      return timer_.Read(offset - kAdTimerOffset);
    default:
      return 0xFF;
  }
}

void AnalogInputCard::Out(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case kAdLowOffset:
      // Tests bit 1 alone, which is set for both external (10) and pacer (11), so the write starts
      // a conversion only for 00 and 01.
      if ((control_ & kAdTriggerExternal) == 0) StartConversion(machine_.clock().Now());
      return;
    case kAdHighOffset:
      ad_.WriteGain(value);
      return;
    case kAdMuxScanOffset:
      ad_.WriteScan(value);
      return;
    case kAdDigital0Offset:
      do_[0] = value;
      return;
    case kAdStatusOffset:
      ClearInterrupt();
      return;
    case kAdControlOffset:
      WriteControl(value);
      return;
    case kAdPacerControlOffset:
      WritePacerControl(value);
      return;
    case kAdDigital1Offset:
      do_[1] = value;
      return;
    case kAdTimerOffset:
    case kAdTimerOffset + 1:
    case kAdTimerOffset + 2:
    case kAdTimerOffset + 3:
      timer_.Write(offset - kAdTimerOffset, value);
      // A new count or mode moves counter 2's next rising edge, so the event computed from the old
      // settings must be replaced.
      ReschedulePacer();
      return;
    default:
      LogUnimplementedWrite(offset, value);
      return;
  }
}

void AnalogInputCard::StartConversion(Nanos t) {
  // Reloads the countdown on every start, including a trigger that comes during a running
  // conversion. kStuckBusy is negative, so it skips this and is handled in ReadStatus.
  if (faults_.busy_status_reads > 0) busy_reads_left_ = faults_.busy_status_reads;
  ad_.Start(t);
}

void AnalogInputCard::ConversionEnded() {
  if (faults_.force_results) {
    forced_code_ = next_forced_;
    // Keeps the sequence within 12 bits: from 4094 with a step of 3, the next code is 4097 & 0xFFF
    // = 1.
    next_forced_ = static_cast<std::uint16_t>((next_forced_ + faults_.forced_step) & 0xFFF);
    ++forced_count_;
  }
  // Comes after the forced code is latched, because a DMA transfer reads the result during this
  // call.
  OnConversionDone();
}

// Reading has a side effect under the busy fault: with a count of 2, the next two reads show bit 7
// set and the third shows the converter's own state.
std::uint8_t AnalogInputCard::ReadStatus() {
  std::uint8_t bits = ad_.StatusBits();
  if (faults_.busy_status_reads == AnalogInputFaults::kStuckBusy) {
    bits |= kAdStatusNoResult;
  } else if (busy_reads_left_ > 0) {
    --busy_reads_left_;
    bits |= kAdStatusNoResult;
  }
  return static_cast<std::uint8_t>(bits | (jumpers().differential ? 0 : kAdStatusSingleEnded) |
                                   (int_pending_ ? kAdStatusIntPending : 0));
}

// A forced result replaces the converter's code once a conversion has ended
// under the fault; the channel bits are the converter's.
std::uint8_t AnalogInputCard::ReadDataLow() const {
  std::uint8_t low = ad_.ReadLow();
  if (forced_count_ == 0) return low;
  // Code 0xABC on channel 5 reads as low byte 0xC5 and high byte 0xAB.
  return static_cast<std::uint8_t>(((forced_code_ & 0x0F) << 4) | (low & 0x0F));
}

std::uint8_t AnalogInputCard::ReadDataHigh() {
  // The converter is read even when its value is replaced, because this read is what takes the
  // result.
  std::uint8_t high = ad_.ReadHigh();
  return forced_count_ == 0 ? high : static_cast<std::uint8_t>(forced_code_ >> 4);
}

std::uint16_t AnalogInputCard::TakeResultWord() {
  // Low goes first, in its own statement, since reading the high byte takes the result and operand
  // order within one expression is not fixed.
  std::uint8_t low = ReadDataLow();
  return static_cast<std::uint16_t>(low | (ReadDataHigh() << 8));
}

void AnalogInputCard::InjectFaults(const AnalogInputFaults& faults) {
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  faults_ = faults;
  busy_reads_left_ = 0;
  next_forced_ = static_cast<std::uint16_t>(faults.forced_first & 0xFFF);
  forced_code_ = 0;
  // A zero count also makes the data registers show the converter's own code again until a
  // conversion ends under the new faults.
  forced_count_ = 0;
}

std::uint64_t AnalogInputCard::forced_results() const {
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  return forced_count_;
}

void AnalogInputCard::WriteControl(std::uint8_t value) {
  control_ = value;
  // Setting INTE while a request is pending raises the line here at once; clearing it drops the
  // line but keeps the pending bit. For example, 0xD3 means INTE, level 5, no DMA and pacer
  // trigger.
  UpdateIrq();
  ReschedulePacer();
  RescheduleExternal();
}

void AnalogInputCard::WritePacerControl(std::uint8_t value) {
  pacer_control_ = value;
  bool run = (value & kAdPacerHold) == 0;
  timer_.SetGate(1, run);
  timer_.SetGate(2, run);
  // The cast gives both branches a common pointer type. This bit affects counter 0 only, not the
  // pacer.
  timer_.SetClockSource(0, (value & kAdCounter0Internal)
                               ? static_cast<EdgeSource*>(&counter0_internal_)
                               : &counter0_external_);
  // Runs last because the next edge depends on the gates just set.
  ReschedulePacer();
}

void AnalogInputCard::RequestInterrupt() {
  int_pending_ = true;
  UpdateIrq();
}

void AnalogInputCard::ClearInterrupt() {
  int_pending_ = false;
  UpdateIrq();
}

void AnalogInputCard::UpdateIrq() {
  int level = (control_ & kAdControlLevelMask) >> kAdControlLevelShift;
  bool enabled = (control_ & kAdControlIntEnable) != 0;
  if (enabled && int_pending_ && level < 2 && !logged_no_level_) {
    std::fprintf(stderr,
                 "sim: %s at 0x%x: interrupt requested with no level selected (control 0x%02x)\n",
                 model_.name, static_cast<unsigned>(jumpers().base), control_);
    logged_no_level_ = true;
  }
  // Zero stands for no line; levels 0 and 1 end up here too, with the pending bit left set.
  int want = enabled && int_pending_ && level >= 2 ? level : 0;
  if (want == asserted_line_) return;
  // Recorded before the controller hears of it: a controller may run the
  // handler at once, and the handler's write to the status register comes
  // back here.
  int old = asserted_line_;
  asserted_line_ = want;
  // On a level change, say from 5 to 7, the old line is released before the new one is asserted.
  if (old != 0) machine_.interrupt_lines().SetLine(old, false);
  if (want != 0) machine_.interrupt_lines().SetLine(want, true);
}

void AnalogInputCard::OnConversionDone() {
  // DMA takes precedence over the per-result interrupt; without it the result stays in the
  // converter for the driver to read.
  if (control_ & kAdControlDmaEnable) {
    TransferByDma();
    return;
  }
  if (control_ & kAdControlIntEnable) RequestInterrupt();
}

void AnalogInputCard::TransferByDma() {
  int channel = jumpers().dma;
  if (channel == 0) {
    if (!logged_no_dma_) {
      std::fprintf(stderr,
                   "sim: %s at 0x%x: DMA enabled but the card has no DMA channel jumpered\n",
                   model_.name, static_cast<unsigned>(jumpers().base));
      logged_no_dma_ = true;
    }
    // Leaves before the result is taken, so it stays readable in the data registers, and no
    // interrupt is requested.
    return;
  }
  // Takes the result before offering it, so a byte the controller refuses is not kept for a retry.
  std::uint16_t word = TakeResultWord();
  DmaRequests& dma = machine_.dma_requests();
  DmaCycle low = dma.DeviceToMemory(channel, static_cast<std::uint8_t>(word & 0xFF));
  DmaCycle high = dma.DeviceToMemory(channel, static_cast<std::uint8_t>(word >> 8));
  if ((!low.transferred || !high.transferred) && !logged_dma_lost_) {
    std::fprintf(stderr, "sim: %s at 0x%x: DMA channel %d did not take a byte; sample lost\n",
                 model_.name, static_cast<unsigned>(jumpers().base), channel);
    logged_dma_lost_ = true;
  }
  // Either byte may be the one that reaches terminal count, so both cycles are checked.
  if ((low.terminal_count || high.terminal_count) && (control_ & kAdControlIntEnable)) {
    RequestInterrupt();
  }
}

// The pending pacer event stays when it is already due (its edge happened
// before this change); otherwise the next edge is computed afresh.
void AnalogInputCard::ReschedulePacer() {
  Clock& clock = machine_.clock();
  Nanos now = clock.Now();
  // Compares the whole field, since the external trigger code shares bit 1 with the pacer code.
  bool want = (control_ & kAdControlTriggerMask) == kAdTriggerPacer;
  if (pacer_event_ != 0 && want && pacer_event_time_ <= now) return;
  CancelEvent(pacer_event_);
  if (!want) return;
  std::optional<Nanos> t = timer_.NextOutRise(2, now);
  if (!t) return;
  pacer_event_time_ = *t;
  pacer_event_ = clock.ScheduleAt(*t, [this, when = *t] { OnPacerEdge(when); });
}

void AnalogInputCard::OnPacerEdge(Nanos t) {
  // This event has fired, so its id is forgotten before anything could try to cancel it.
  pacer_event_ = 0;
  if ((control_ & kAdControlTriggerMask) != kAdTriggerPacer) return;
  // Samples at the edge's own time rather than the current time, and the search below continues
  // from that same time, so late handling neither shifts the sample nor skips an edge.
  StartConversion(t);
  std::optional<Nanos> next = timer_.NextOutRise(2, t);
  if (!next) return;
  pacer_event_time_ = *next;
  pacer_event_ = machine_.clock().ScheduleAt(*next, [this, when = *next] { OnPacerEdge(when); });
}

void AnalogInputCard::RescheduleExternal() {
  Clock& clock = machine_.clock();
  Nanos now = clock.Now();
  // With no trigger source connected nothing is scheduled, even when the external trigger is
  // selected.
  bool want = (control_ & kAdControlTriggerMask) == kAdTriggerExternal && external_trigger_;
  if (external_event_ != 0 && want && external_event_time_ <= now) return;
  CancelEvent(external_event_);
  if (!want) return;
  std::optional<Nanos> t = external_trigger_->NextRisingEdge(now);
  if (!t) return;
  external_event_time_ = *t;
  external_event_ = clock.ScheduleAt(*t, [this, when = *t] { OnExternalEdge(when); });
}

void AnalogInputCard::OnExternalEdge(Nanos t) {
  external_event_ = 0;
  if ((control_ & kAdControlTriggerMask) != kAdTriggerExternal || external_trigger_ == nullptr) {
    return;
  }
  StartConversion(t);
  std::optional<Nanos> next = external_trigger_->NextRisingEdge(t);
  if (!next) return;
  external_event_time_ = *next;
  external_event_ =
      machine_.clock().ScheduleAt(*next, [this, when = *next] { OnExternalEdge(when); });
}

void AnalogInputCard::SetAnalogInput(int channel, AnalogSignal* signal) {
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  ad_.SetInput(channel, signal);
}

void AnalogInputCard::SetCounterClock(int counter, PulseSignal* signal) {
  if (counter != 0) return;  // counters 1 and 2 are the pacer
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  // While counter 0 runs on the internal clock, the signal is only stored; WritePacerControl
  // connects it when the external clock is selected.
  bool external = (pacer_control_ & kAdCounter0Internal) == 0;
  if (external) timer_.SetClockSource(0, nullptr);  // bring the count to now first
  counter0_external_.set_signal(signal);
  if (external) timer_.SetClockSource(0, &counter0_external_);
}

void AnalogInputCard::SetDigitalInput(int port, DigitalSignal* signal) {
  if (port < 0 || port > 1) return;
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  di_[port].set_input(signal);
}

void AnalogInputCard::SetExternalTrigger(PulseSignal* signal) {
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  external_trigger_ = signal;
  // Cancelled explicitly because RescheduleExternal keeps an event that is already due, and that
  // edge would belong to the previous source.
  CancelEvent(external_event_);
  RescheduleExternal();
}

std::optional<std::uint8_t> AnalogInputCard::DigitalOutput(int port) const {
  // Rejects ports outside 0 and 1 before they can index the two-element array.
  if (port < 0 || port > 1) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  return do_[port];
}

bool AnalogInputCard::CounterOut(int counter) const {
  if (counter < 0 || counter > 2) return false;
  std::lock_guard<std::recursive_mutex> lk(machine_.mutex());
  return timer_.Out(counter);
}

}  // namespace sim
