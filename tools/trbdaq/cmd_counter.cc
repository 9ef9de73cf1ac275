// trbdaq counter: event counting, frequency measurement, pulse output and
// reset on the 8254 counters.
//
// Counting goes through the library's event counting, read every
// millisecond during a gate: a 16-bit counter wraps every 65536 events, and
// the low 16 bits of each read's count follow the events on every card, so
// the events between two reads are the difference of those bits as long as
// fewer than 65536 come between them (up to some 65 MHz). A reading whose
// steps came near that limit is refused rather than reported short, and so is
// one with a pause between two reads (a busy host) long enough for the
// counter, at the rate it counted, to have wrapped unseen.

#include <cmath>

#include "command.h"
#include "series.h"
#include "units.h"
#include "wait.h"

namespace trbdaq {
namespace {

constexpr double kPollSeconds = 0.001;
constexpr double kMaxGate = 24 * 3600.0;
constexpr double kMaxPeriod = 1000.0;
// More events than this between two reads and a wrap could have been missed.
constexpr std::uint32_t kSafeStep = 0x8000;

// Events counted by one counter since Start(), read often enough to see
// every wrap.
class EventTally {
 public:
  EventTally(DeviceHandle handle, std::uint16_t counter) : handle_(handle), counter_(counter) {}

  std::uint32_t Start(const Session& session) {
    if (const std::uint32_t r = CounterEventStart(handle_, counter_, 0); r != 0) return r;
    last_ = 0;
    total_ = 0;
    largest_step_ = 0;
    started_ = last_read_ = session.Seconds();
    longest_pause_ = 0;
    return 0;
  }

  // Reads the counter and adds what came since the last read.
  std::uint32_t Read(const Session& session) {
    const double now = session.Seconds();
    longest_pause_ = std::max(longest_pause_, now - last_read_);
    last_read_ = now;
    std::uint16_t overflow = 0;
    std::uint32_t count = 0;
    if (const std::uint32_t r = CounterEventRead(handle_, counter_, &overflow, &count); r != 0) {
      return r;
    }
    const std::uint32_t low = count & 0xFFFFu;
    const std::uint32_t step = (low - last_) & 0xFFFFu;
    last_ = low;
    total_ += step;
    largest_step_ = std::max(largest_step_, step);
    return 0;
  }

  // Reads every millisecond for `seconds` (or until Ctrl-C).
  std::uint32_t Follow(double seconds, const Session& session) {
    const double until = session.Seconds() + seconds;
    for (;;) {
      if (const std::uint32_t r = Read(session); r != 0) return r;
      const double left = until - session.Seconds();
      if (left <= 0 || !Wait(std::min(left, kPollSeconds))) break;
    }
    return Read(session);
  }

  std::uint64_t total() const { return total_; }
  // Whether two reads came so far apart that a wrap could lie between them:
  // a step near the limit, or a pause in which the counter, at its average
  // rate since the start, would have counted that many.
  bool steps_too_large() const { return largest_step_ > kSafeStep; }
  bool pause_too_long() const {
    const double seconds = last_read_ - started_;
    const double rate = seconds > 0 ? static_cast<double>(total_) / seconds : 0.0;
    return longest_pause_ * rate > kSafeStep;
  }
  double longest_pause() const { return longest_pause_; }

 private:
  DeviceHandle handle_;
  std::uint16_t counter_;
  std::uint32_t last_ = 0;
  std::uint64_t total_ = 0;
  std::uint32_t largest_step_ = 0;
  double started_ = 0;
  double last_read_ = 0;
  double longest_pause_ = 0;
};

std::string TooFast(std::uint16_t counter, double hertz) {
  return "counter " + std::to_string(counter) + " counts about " + NumberText(hertz) +
         " events per second: more than its 16 bits can follow between reads every " +
         NumberText(kPollSeconds * 1e3) + " ms, so a count would miss wraps";
}

std::string PausedTooLong(std::uint16_t counter, double hertz, const EventTally& tally) {
  return "counter " + std::to_string(counter) + " counts about " + NumberText(hertz) +
         " events per second, and trbdaq could not read it for " +
         NumberText(tally.longest_pause() * 1e3) +
         " ms (a busy host): long enough for its 16 bits to wrap unseen, so the count is not "
         "given";
}

int RunCounter(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string& action = args.Positional(1, "events, freq, pulse or reset");
  const auto counter =
      static_cast<std::uint16_t>(ParseUnsigned(args.Positional(2, "counter"), "counter", 0xFFFF));
  const bool counting = action == "events" || action == "freq";
  if (!counting && action != "pulse" && action != "reset") {
    throw UsageError("counter: \"" + action + "\" is not events, freq, pulse or reset");
  }
  if (!counting && (args.Option("gate") || args.Option("samples"))) {
    throw UsageError("counter " + action + ": --gate and --samples are for events and freq");
  }
  if (action != "pulse" && args.Option("period")) throw UsageError("--period is for pulse");
  const double gate =
      counting ? ParseSeconds(args.Option("gate").value_or(action == "events" ? "1s" : "250ms"),
                              "--gate", 0.001, kMaxGate)
               : 0.0;
  const std::uint32_t readings =
      args.Option("samples") ? ParseUnsigned(*args.Option("samples"), "--samples") : 1;
  const double period =
      action == "pulse" ? ParseSeconds(args.Require("period"), "--period", 1e-9, kMaxPeriod) : 0.0;

  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };

  if (counting) {
    EventTally tally(h, counter);
    if (action == "events") {
      if (const std::uint32_t r = tally.Start(context.session); r != 0) return fail(r);
    }
    const double started = context.session.Seconds();
    SeriesOptions series{readings, 0.0};
    const std::vector<std::string> columns =
        action == "events" ? std::vector<std::string>{"counter", "count", "seconds"}
                           : std::vector<std::string>{"counter", "hertz", "count", "seconds"};
    return RunSeries(context, series, columns, [&](Json& row) {
      // Each frequency is a gate of its own; events add up from the start.
      if (action == "freq") {
        if (const std::uint32_t r = tally.Start(context.session); r != 0) return r;
      }
      const double from = action == "freq" ? context.session.Seconds() : started;
      if (const std::uint32_t r = tally.Follow(gate, context.session); r != 0) return r;
      // To the nanosecond of the machine's clock, without binary residue.
      const double seconds = std::round((context.session.Seconds() - from) * 1e9) / 1e9;
      const double hertz = seconds > 0 ? static_cast<double>(tally.total()) / seconds : 0.0;
      if (tally.steps_too_large()) throw ReadingRefused(TooFast(counter, hertz));
      if (tally.pause_too_long()) throw ReadingRefused(PausedTooLong(counter, hertz, tally));
      row["counter"] = counter;
      if (action == "freq") row["hertz"] = hertz;
      row["count"] = tally.total();
      row["seconds"] = seconds;
      return 0u;
    });
  }

  Json result;
  result["device"] = n;
  result["counter"] = counter;
  if (action == "pulse") {
    const auto asked = static_cast<float>(period);
    if (const std::uint32_t r = CounterPulseStart(h, counter, asked, 0, 0); r != 0) return fail(r);
    result["period_s"] = asked;
    result["frequency_hz"] = 1.0 / static_cast<double>(asked);
  } else {
    if (const std::uint32_t r = CounterReset(h, counter); r != 0) return fail(r);
    result["reset"] = true;
  }
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunCounterCommand(Context& context, const Args& args) { return RunCounter(context, args); }

}  // namespace trbdaq
