// trbdaq acquire: a background acquisition paced by the card's timer (or its
// external trigger), by interrupt (optionally through the TRB-623's FIFO) or
// by DMA, of one channel or a scan, one buffer or continuously.
//
// Samples are numbered from the start. Each half of the buffer is copied as
// soon as it is complete, in every mode; a half the card wrote over before
// it was copied is lost: its numbers are missing from the rows (the sample
// number jumps), and the losses are counted. When the acquisition ends (by
// itself, at --duration, or on Ctrl-C) what was stored of the last half is
// copied too, so the rows and the summary cover every sample delivered. Samples
// at an end of their input range are counted per channel and told on stderr.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "command.h"
#include "iso_time.h"
#include "qeltrbs_kernel.h"
#include "range_end.h"
#include "svg_plot.h"
#include "units.h"

namespace trbdaq {
namespace {

constexpr std::uint32_t kWaitSliceMs = 50;
constexpr std::uint32_t kMaxInterruptSamples = 16u << 20;
constexpr double kMaxDuration = 30 * 24 * 3600.0;

struct Plan {
  std::uint32_t device = 0;
  std::vector<std::uint16_t> channels;
  std::vector<std::uint16_t> gains;
  std::uint32_t rate = 1000;
  std::uint32_t count = 1000;  // samples per buffer
  bool dma = false;
  bool cyclic = false;
  double duration_s = 0;  // cyclic: 0 until Ctrl-C
  std::uint16_t trigger_count = 1;
  std::uint16_t start_option = QEL_START_PACER;
  bool raw = false;
  std::optional<std::string> plot;
};

// Statistics of one channel's samples.
struct Stats {
  std::uint64_t n = 0;
  std::uint64_t over_range = 0;  // samples at an end of the input range
  RangeEnds ends;
  double min = INFINITY;
  double max = -INFINITY;
  double sum = 0;
  double sum_sq = 0;
  void Add(double v) {
    ++n;
    over_range += ends.At(v);
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    sum_sq += v * v;
  }
};

class Acquisition {
 public:
  Acquisition(Context& context, const Plan& plan, DeviceHandle handle,
              const DeviceFeatures& features)
      : context_(context), plan_(plan), handle_(handle), stats_(plan.channels.size()) {
    for (std::size_t i = 0; i < plan_.channels.size(); ++i) {
      traces_.emplace_back("ch " + std::to_string(plan_.channels[i]));
      stats_[i].ends = plan_.raw ? ReadingRangeEnds(features, plan_.gains[i])
                                 : VoltRangeEnds(features, plan_.gains[i]);
    }
  }
  ~Acquisition() { Release(); }

  // Starts; the library's result.
  std::uint32_t Start() {
    std::uint32_t r = EnableEvent(handle_, kEvents, 1, plan_.trigger_count);
    if (r != 0) return r;
    events_on_ = true;
    const auto n = static_cast<std::uint16_t>(plan_.channels.size());
    const bool scan = n > 1;
    std::vector<std::uint16_t> gains = plan_.gains;
    if (plan_.dma) {
      std::uint32_t capacity = 0;
      std::uint32_t address = 0;
      r = AllocateDMABuffer(handle_, plan_.cyclic ? QEL_DMA_MODE_CYCLIC : 0, plan_.count, &capacity,
                            &address);
      if (r != 0) return r;
      dma_buffer_ = true;
      // The DMA buffer is the kernel driver's; the argument only has to be
      // non-zero.
      r = scan ? FAIDmaScanStart(handle_, plan_.start_option, plan_.rate, n, plan_.channels[0],
                                 gains.data(), 1, plan_.count)
               : FAIDmaStart(handle_, plan_.start_option, plan_.rate, plan_.channels[0],
                             plan_.gains[0], 1, plan_.count);
    } else {
      block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(plan_.count) * 2);
      if (block_ == nullptr) return ErrNoMemory;
      const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block_));
      r = scan ? FAIIntScanStart(handle_, plan_.start_option, plan_.rate, n, plan_.channels[0],
                                 gains.data(), value, plan_.count, plan_.cyclic ? 1 : 0,
                                 plan_.trigger_count)
               : FAIIntStart(handle_, plan_.start_option, plan_.rate, plan_.channels[0],
                             plan_.gains[0], value, plan_.count, plan_.cyclic ? 1 : 0,
                             plan_.trigger_count);
    }
    if (r == 0) {
      running_ = true;
      started_ = true;
      start_seconds_ = context_.session.Seconds();
      times_.emplace(context_.session.Timestamp(start_seconds_));
    }
    return r;
  }

  // Copies halves as they complete until the acquisition ends by itself, the
  // duration is over, or Ctrl-C; then ends it and copies what is left.
  // Returns the library's result.
  std::uint32_t Run() {
    if (context_.out.machine()) {
      context_.out.BeginStream(Columns());
      context_.out.Flush();
    }
    std::uint32_t result = 0;
    for (;;) {
      if (g_interrupted) break;
      if (Done()) break;
      std::uint16_t type = 0;
      const std::uint32_t r = CheckEvent(handle_, &type, kWaitSliceMs);
      if (r != 0 && QEL_ERROR_CODE(r) != ErrEventTimeout) {
        result = r;
        break;
      }
      std::uint16_t s1 = 0;
      if ((result = Check(&s1)) != 0) break;
      if ((result = TakeReady()) != 0) break;
      context_.out.Flush();
      // A one-shot acquisition has filled its buffer.
      if (!plan_.cyclic && s1 == 2) break;
      if (r == 0 && type == QEL_EVENT_TERMINATED) break;
      ShowProgress();
    }
    ClearProgress();
    // End it; what the card stored of the last half is still there.
    if (running_) {
      FAITerminate(handle_);
      running_ = false;
    }
    if (result == 0) {
      std::uint16_t s1 = 0;
      result = Check(&s1);
      if (result == 0) result = TakeReady();
      if (result == 0) result = TakeRest();
    }
    context_.out.Flush();
    return result;
  }

  // Gives everything back.
  void Release() {
    if (running_) {
      FAITerminate(handle_);
      running_ = false;
    }
    // Closes the library's overlapped event, whichever way the acquisition
    // ended.
    if (started_) {
      FAIStop(handle_);
      started_ = false;
    }
    if (dma_buffer_) {
      FreeDMABuffer(handle_, 0);
      dma_buffer_ = false;
    }
    if (events_on_) {
      EnableEvent(handle_, kEvents, 0, 1);
      events_on_ = false;
    }
    if (block_ != nullptr) {
      while (GlobalUnlock(block_)) {
      }
      GlobalFree(block_);
      block_ = nullptr;
    }
  }

  void Summarise(std::ostream& err) {
    if (context_.out.format() == Format::kTable) {
      std::vector<Json> rows;
      for (std::size_t i = 0; i < plan_.channels.size(); ++i) {
        const Stats& s = stats_[i];
        Json row;
        row["channel"] = plan_.channels[i];
        row["gain"] = plan_.gains[i];
        row["samples"] = s.n;
        row["min"] = s.n ? s.min : 0.0;
        row["max"] = s.n ? s.max : 0.0;
        row["mean"] = s.n ? s.sum / static_cast<double>(s.n) : 0.0;
        row["rms"] = s.n ? std::sqrt(s.sum_sq / static_cast<double>(s.n)) : 0.0;
        row["over_range"] = s.over_range;
        rows.push_back(row);
      }
      context_.out.Table({"channel", "gain", "samples", "min", "max", "mean", "rms", "over_range"},
                         rows);
    }
    err << "trbdaq: " << delivered_ << " sample" << (delivered_ == 1 ? "" : "s") << " at "
        << plan_.rate << " S/s by "
        << (plan_.dma                    ? "DMA"
            : plan_.trigger_count == 512 ? "FIFO interrupt"
                                         : "interrupt")
        << (plan_.cyclic ? ", continuous" : "") << "; overruns: " << lost_halves_;
    if (lost_samples_ > 0) {
      err << " (" << lost_samples_ << " samples lost in " << lost_halves_
          << " halves written over before they were copied; the rows number the samples 0-"
          << next_ - 1 << "; a larger --count leaves more time to copy each half)";
    }
    err << (g_interrupted ? "; interrupted" : "") << "\n";
    for (std::size_t i = 0; i < plan_.channels.size(); ++i) {
      const Stats& s = stats_[i];
      if (s.over_range == 0) continue;
      WarnOverRange(context_, "channel " + std::to_string(plan_.channels[i]) + " (" +
                                  std::to_string(s.over_range) + " of " + std::to_string(s.n) +
                                  " samples)");
    }
  }

  bool WritePlot(std::ostream& err) {
    if (!plan_.plot) return true;
    std::string error;
    const std::string title =
        "device " + std::to_string(plan_.device) + ", " + std::to_string(plan_.rate) + " S/s";
    if (!WriteSvgPlot(*plan_.plot, title, plan_.raw ? "reading" : "volts", traces_, &error)) {
      err << "trbdaq: " << error << "\n";
      return false;
    }
    err << "trbdaq: plot written to " << *plan_.plot << "\n";
    return true;
  }

 private:
  static constexpr std::uint16_t kEvents =
      QEL_EVENT_BUFCHANGE | QEL_EVENT_TERMINATED | QEL_EVENT_OVERRUN;

  // Paced by the pacer, --duration is a number of samples (the rate's worth),
  // so the rows cover exactly that time; paced by the trigger input, it is
  // time on the machine's clock.
  std::uint64_t Limit() const {
    if (!plan_.cyclic || plan_.duration_s <= 0 || plan_.start_option != QEL_START_PACER) {
      return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(std::llround(plan_.duration_s * plan_.rate));
  }
  bool Done() const {
    if (!plan_.cyclic || plan_.duration_s <= 0) return false;
    if (plan_.start_option == QEL_START_PACER) return written_ >= Limit();
    return context_.session.Seconds() - start_seconds_ >= plan_.duration_s;
  }

  std::vector<std::string> Columns() const {
    return {"sample", "t", "time", "channel", "gain", plan_.raw ? "reading" : "volts"};
  }

  // The kernel driver's view: S1 into `s1` and the samples stored (S2,
  // widened over its wrap). A half it counts lost (S4) is one this reader
  // finds written over too, by S2 or by the transfer's refusal; the overruns
  // reported are the halves lost among the samples numbered.
  std::uint32_t Check(std::uint16_t* s1) {
    std::uint16_t first = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    const std::uint32_t r = FAICheck(handle_, &first, s1, &s2, &s3, &s4);
    if (r != 0) return r;
    written_ += static_cast<std::uint32_t>(s2 - last_s2_);
    last_s2_ = s2;
    return 0;
  }

  std::uint64_t HalfLength(std::uint64_t sample) const {
    const std::uint32_t half = plan_.count / 2;
    return sample % plan_.count < half ? half : plan_.count - half;
  }

  // Copies every half that is complete and still whole, in order; a half
  // that is not whole any more is lost. Nothing beyond the limit.
  std::uint32_t TakeReady() {
    for (;;) {
      if (next_ >= Limit()) return 0;
      const std::uint64_t length = std::min(HalfLength(next_), Limit() - next_);
      if (length == 0 || written_ < next_ + length) return 0;
      if (written_ > next_ + plan_.count) {
        Lose(length);
        continue;
      }
      const std::uint32_t r = Emit(next_, static_cast<std::uint32_t>(length));
      if (r == 0) continue;
      if (!Overwritten(r)) return r;
      Lose(length);  // written over between the check and the copy
    }
  }

  // After the end: the samples stored of the last, partial half.
  std::uint32_t TakeRest() {
    const std::uint64_t end = std::min(written_, Limit());
    if (end <= next_ || written_ > next_ + plan_.count) return 0;
    const std::uint32_t r = Emit(next_, static_cast<std::uint32_t>(end - next_));
    if (r != 0 && Overwritten(r)) {
      Lose(end - next_);
      return 0;
    }
    return r;
  }

  static bool Overwritten(std::uint32_t r) {
    return (r & ~QEL_KERNEL_ERROR_BIT & 0xFFF) == QEL_STATUS_OVERWRITTEN;
  }

  void Lose(std::uint64_t length) {
    next_ += length;
    lost_samples_ += length;
    ++lost_halves_;
  }

  // Copies samples first .. first + n - 1 and writes their rows.
  std::uint32_t Emit(std::uint64_t first, std::uint32_t n) {
    const auto index = static_cast<std::uint32_t>(first % plan_.count);
    if (plan_.raw) {
      readings_.resize(n);
      if (const std::uint32_t r = FAITransfer(handle_, 0, readings_.data(), 0, index, n, 0)) {
        return r;
      }
    } else {
      volts_.resize(n);
      if (const std::uint32_t r = FAITransfer(handle_, 0, volts_.data(), 1, index, n, 0)) return r;
    }
    Output& out = context_.out;
    const bool rows = out.machine();
    const std::size_t positions = plan_.channels.size();
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t sample = first + k;
      // The card scans continuously: sample s is at scan position s mod n.
      const std::size_t position = sample % positions;
      const double t = static_cast<double>(sample) / plan_.rate;
      const double value = plan_.raw ? readings_[k] : volts_[k];
      stats_[position].Add(value);
      if (plan_.plot) traces_[position].Add(t, value);
      if (!rows) continue;
      out.BeginRow();
      out.Field(sample);
      out.Field(t);
      out.Field(times_->At(t));
      out.Field(std::uint64_t{plan_.channels[position]});
      out.Field(std::uint64_t{plan_.gains[position]});
      if (plan_.raw) {
        out.Field(std::uint64_t{readings_[k]});
      } else {
        out.Field(volts_[k]);
      }
      out.EndRow();
    }
    next_ = first + n;
    delivered_ += n;
    return 0;
  }

  void ShowProgress() {
    if (!context_.progress) return;
    constexpr int kBar = 30;
    const std::uint64_t in_pass = written_ % std::max<std::uint32_t>(plan_.count, 1);
    const int filled = static_cast<int>(std::min<std::uint64_t>(
        kBar, written_ >= plan_.count && !plan_.cyclic ? kBar : in_pass * kBar / plan_.count));
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kBar - filled, '.') << "] "
              << delivered_ << " samples";
    if (plan_.cyclic) std::cerr << "  overruns " << lost_halves_;
    std::cerr << std::flush;
    progress_shown_ = true;
  }
  void ClearProgress() {
    if (progress_shown_) std::cerr << "\r" << std::string(70, ' ') << "\r" << std::flush;
  }

  Context& context_;
  const Plan& plan_;
  DeviceHandle handle_;
  std::vector<Stats> stats_;
  std::vector<PlotTrace> traces_;
  std::optional<IsoTimes> times_;
  std::vector<float> volts_;
  std::vector<std::uint16_t> readings_;
  HGLOBAL block_ = nullptr;
  bool dma_buffer_ = false;
  bool events_on_ = false;
  bool running_ = false;
  bool started_ = false;
  bool progress_shown_ = false;
  double start_seconds_ = 0;
  std::uint64_t next_ = 0;     // the number of the next sample wanted
  std::uint64_t written_ = 0;  // samples the card has stored since the start
  std::uint32_t last_s2_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t lost_samples_ = 0;
  std::uint64_t lost_halves_ = 0;
};

int RunAcquire(Context& context, const Args& args) {
  Plan plan;
  plan.device = DeviceNumberArg(args);
  plan.dma = args.Flag("dma");
  plan.cyclic = args.Flag("continuous");
  const bool fifo = args.Flag("fifo");
  if (plan.dma && fifo) throw UsageError("--fifo is for interrupt acquisitions, not --dma");
  plan.trigger_count = fifo ? 512 : 1;
  plan.rate = static_cast<std::uint32_t>(
      std::lround(ParseHertz(args.Option("rate").value_or("1k"), "--rate", 1.0, 1e6)));
  plan.count = ParseUnsigned(args.Option("count").value_or(plan.dma ? "2048" : "1000"), "--count",
                             plan.dma ? QEL_DMA_MAX_SAMPLES : kMaxInterruptSamples, 2);
  if (auto d = args.Option("duration")) {
    if (!plan.cyclic) throw UsageError("--duration is for --continuous acquisitions");
    plan.duration_s = ParseSeconds(*d, "--duration", 1e-3, kMaxDuration);
  }
  plan.start_option = args.Flag("external") ? QEL_START_EXTERNAL_TRIGGER : QEL_START_PACER;
  plan.raw = args.Flag("raw");
  plan.plot = args.Option("plot");

  OpenDevice device(context, plan.device);
  if (!device.ok()) return kExitDriverError;
  const std::uint16_t inputs = std::max<std::uint16_t>(device.analog_inputs(), 1);
  plan.channels = ParseChannels(args.Option("channel").value_or("0"), inputs);
  for (std::size_t i = 1; i < plan.channels.size(); ++i) {
    if (plan.channels[i] != (plan.channels[i - 1] + 1) % inputs) {
      throw UsageError("acquire: the card scans a run of neighbouring channels (e.g. 0-3 or 14-1)");
    }
  }
  for (std::uint32_t g : ParseUnsignedList(args.Option("gain").value_or("0"), "--gain", 0xFFFF)) {
    plan.gains.push_back(static_cast<std::uint16_t>(g));
  }
  if (plan.gains.size() == 1) plan.gains.resize(plan.channels.size(), plan.gains[0]);
  if (plan.gains.size() != plan.channels.size()) {
    throw UsageError("--gain: give one gain code, or one per channel (" +
                     std::to_string(plan.channels.size()) + ")");
  }

  Acquisition acquisition(context, plan, device.handle(), device.features());
  std::uint32_t r = acquisition.Start();
  if (r != 0) return Fail(context, r);
  r = acquisition.Run();
  acquisition.Release();
  if (r != 0) {
    acquisition.Summarise(context.err);
    return Fail(context, r);
  }
  acquisition.Summarise(context.err);
  if (!acquisition.WritePlot(context.err)) return kExitDriverError;
  if (g_interrupted) return kExitInterrupted;
  return kExitOk;
}

}  // namespace

int RunAcquireCommand(Context& context, const Args& args) { return RunAcquire(context, args); }

}  // namespace trbdaq
