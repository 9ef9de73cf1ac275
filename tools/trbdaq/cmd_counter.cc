// trbdaq counter: event counting, frequency measurement, pulse output and
// reset on the 8254 counters.

#include <windows.h>

#include "command.h"
#include "series.h"
#include "units.h"

namespace trbdaq {
namespace {

int RunCounter(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  const std::string& action = args.Positional(1, "events, freq, pulse or reset");
  const auto counter =
      static_cast<std::uint16_t>(ParseUnsigned(args.Positional(2, "counter"), "counter", 0xFFFF));
  OpenDevice device(context, n);
  if (!device.ok()) return kExitDriverError;
  const DeviceHandle h = device.handle();
  const auto fail = [&](std::uint32_t r) { return Fail(context, r); };

  if (action == "events") {
    SeriesOptions series = SeriesFromArgs(args);
    const double gate = ParseSeconds(args.Option("gate").value_or("1s"), "--gate");
    if (series.interval_s == 0) series.interval_s = gate;
    if (const std::uint32_t r = CounterEventStart(h, counter, 0); r != 0) return fail(r);
    Sleep(static_cast<DWORD>(gate * 1000 + 0.5));
    return RunSeries(context, series, {"counter", "count", "overflows"}, [&](Json& row) {
      std::uint16_t overflow = 0;
      std::uint32_t count = 0;
      const std::uint32_t r = CounterEventRead(h, counter, &overflow, &count);
      row["counter"] = counter;
      row["count"] = count;
      row["overflows"] = overflow;
      return r;
    });
  }
  if (action == "freq") {
    SeriesOptions series = SeriesFromArgs(args);
    const double gate = ParseSeconds(args.Option("gate").value_or("250ms"), "--gate");
    if (series.interval_s == 0) series.interval_s = gate;
    if (const std::uint32_t r = CounterFreqStart(h, counter, 0, 0); r != 0) return fail(r);
    Sleep(static_cast<DWORD>(gate * 1000 + 0.5));
    return RunSeries(context, series, {"counter", "hertz"}, [&](Json& row) {
      float hertz = 0;
      const std::uint32_t r = CounterFreqRead(h, counter, &hertz);
      row["counter"] = counter;
      row["hertz"] = hertz;
      return r;
    });
  }
  Json result;
  result["device"] = n;
  result["counter"] = counter;
  if (action == "pulse") {
    const float period = static_cast<float>(ParseSeconds(args.Require("period"), "--period"));
    if (const std::uint32_t r = CounterPulseStart(h, counter, period, 0, 0); r != 0) return fail(r);
    result["period_s"] = period;
    result["frequency_hz"] = 1.0 / period;
  } else if (action == "reset") {
    if (const std::uint32_t r = CounterReset(h, counter); r != 0) return fail(r);
    result["reset"] = true;
  } else {
    throw UsageError("counter: expected events, freq, pulse or reset");
  }
  context.out.Object(result);
  return kExitOk;
}

}  // namespace

int RunCounterCommand(Context& context, const Args& args) { return RunCounter(context, args); }

}  // namespace trbdaq
