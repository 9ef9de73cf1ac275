// trbdaq acquire: a background acquisition paced by the card's timer, by
// interrupt (optionally through the TRB-623's FIFO) or by DMA, of one channel
// or a scan, one buffer or continuously; the samples as CSV or JSON rows with
// their times, a summary per channel, and a plot.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

#include "command.h"
#include "qeltrbs_kernel.h"
#include "svg_plot.h"
#include "units.h"

namespace trbdaq {
namespace {

constexpr std::uint16_t kEventBufferChange = 2;
constexpr std::uint16_t kEventTerminated = 4;
constexpr std::uint16_t kEventOverrun = 8;
constexpr std::uint32_t kWaitSliceMs = 50;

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
  double min = INFINITY;
  double max = -INFINITY;
  double sum = 0;
  double sum_sq = 0;
  void Add(double v) {
    ++n;
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    sum_sq += v * v;
  }
};

class Acquisition {
 public:
  Acquisition(Context& context, const Plan& plan, DeviceHandle handle)
      : context_(context), plan_(plan), handle_(handle), stats_(plan.channels.size()) {
    if (plan_.plot) traces_.resize(plan_.channels.size());
    for (std::size_t i = 0; i < plan_.channels.size(); ++i) {
      if (plan_.plot) traces_[i].label = "ch " + std::to_string(plan_.channels[i]);
    }
  }
  ~Acquisition() { Release(); }

  // Starts; the library's result.
  std::uint32_t Start() {
    std::uint32_t r = EnableEvent(handle_, kEventBufferChange | kEventTerminated | kEventOverrun, 1,
                                  plan_.trigger_count);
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
      block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, plan_.count * 2);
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
    }
    return r;
  }

  // Runs to the end (one-shot) or until the duration or Ctrl-C (cyclic),
  // writing rows as samples come. Returns the library's result.
  std::uint32_t Run() {
    // People get the summary; programs every sample.
    if (context_.out.format() != Format::kTable) context_.out.BeginStream(Columns());
    std::uint32_t consumed = 0;  // samples of the current pass already written
    for (;;) {
      if (g_interrupted) break;
      if (plan_.cyclic && plan_.duration_s > 0 &&
          context_.session.Seconds() - start_seconds_ >= plan_.duration_s) {
        break;
      }
      std::uint16_t type = 0;
      const std::uint32_t r = CheckEvent(handle_, &type, kWaitSliceMs);
      if (QEL_ERROR_CODE(r) == ErrEventTimeout) {
        ShowProgress();
        continue;
      }
      if (r != 0) return r;
      if (type == kEventOverrun) {
        ++overruns_;
        ClearOverrun(handle_);
        continue;
      }
      if (type == kEventTerminated) {
        // Ended by itself: the whole buffer is in.
        running_ = false;
        const std::uint32_t done = Emit(consumed, plan_.count);
        if (done != 0) return done;
        break;
      }
      if (type == kEventBufferChange && plan_.cyclic) {
        std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
        std::uint32_t s2 = 0;
        const std::uint32_t c = FAICheck(handle_, &first, &s1, &s2, &s3, &s4);
        if (c != 0) return c;
        // S3: 1 the first half is ready, 2 the whole buffer.
        const std::uint32_t end = s3 == 1 ? plan_.count / 2 : plan_.count;
        if (end > consumed) {
          const std::uint32_t done = Emit(consumed, end);
          if (done != 0) return done;
        }
        consumed = end == plan_.count ? 0 : end;
      }
      ShowProgress();
    }
    ClearProgress();
    return 0;
  }

  // Ends what still runs and gives everything back.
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
      EnableEvent(handle_, kEventBufferChange | kEventTerminated | kEventOverrun, 0, 1);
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
        const double mean = s.n ? s.sum / static_cast<double>(s.n) : 0.0;
        row["min"] = s.n ? s.min : 0.0;
        row["max"] = s.n ? s.max : 0.0;
        row["mean"] = mean;
        row["rms"] = s.n ? std::sqrt(s.sum_sq / static_cast<double>(s.n)) : 0.0;
        rows.push_back(row);
      }
      context_.out.Table({"channel", "gain", "samples", "min", "max", "mean", "rms"}, rows);
    }
    err << "trbdaq: " << total_ << " sample" << (total_ == 1 ? "" : "s") << " at " << plan_.rate
        << " S/s by "
        << (plan_.dma                    ? "DMA"
            : plan_.trigger_count == 512 ? "FIFO interrupt"
                                         : "interrupt")
        << (plan_.cyclic ? ", continuous" : "") << "; overruns: " << overruns_ << "\n";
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

  std::uint64_t overruns() const { return overruns_; }

 private:
  std::vector<std::string> Columns() const {
    std::vector<std::string> columns = {"sample", "t"};
    if (context_.out.format() == Format::kCsv) columns.push_back("time");
    columns.push_back("channel");
    columns.push_back(plan_.raw ? "reading" : "volts");
    return columns;
  }

  // Writes samples [first, end) of the current pass.
  std::uint32_t Emit(std::uint32_t first, std::uint32_t end) {
    if (end <= first) return 0;
    const std::uint32_t n = end - first;
    std::vector<double> values(n);
    if (plan_.raw) {
      std::vector<std::uint16_t> readings(n);
      const std::uint32_t r = FAITransfer(handle_, 0, readings.data(), 0, first, n, 0);
      if (r != 0) return r;
      std::copy(readings.begin(), readings.end(), values.begin());
    } else {
      std::vector<float> volts(n);
      const std::uint32_t r = FAITransfer(handle_, 0, volts.data(), 1, first, n, 0);
      if (r != 0) return r;
      std::copy(volts.begin(), volts.end(), values.begin());
    }
    const bool rows = context_.out.format() != Format::kTable;
    const std::size_t channels = plan_.channels.size();
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t index = total_ + k;
      // Buffer position decides the scan position (it starts every pass at
      // the first channel of the scan).
      const std::size_t position = (first + k) % channels;
      const double t = static_cast<double>(index) / plan_.rate;
      stats_[position].Add(values[k]);
      if (plan_.plot) {
        traces_[position].t.push_back(t);
        traces_[position].y.push_back(values[k]);
      }
      if (rows) {
        Json row;
        row["sample"] = index;
        row["t"] = t;
        if (context_.out.format() == Format::kCsv) {
          row["time"] = context_.session.Timestamp(start_seconds_ + t);
        }
        row["channel"] = plan_.channels[position];
        row[plan_.raw ? "reading" : "volts"] = values[k];
        context_.out.StreamRow(row);
      }
    }
    total_ += n;
    return 0;
  }

  void ShowProgress() {
    if (!context_.progress) return;
    std::uint16_t first = 0, s1 = 0, s3 = 0, s4 = 0;
    std::uint32_t s2 = 0;
    if (FAICheck(handle_, &first, &s1, &s2, &s3, &s4) != 0) return;
    constexpr int kBar = 30;
    const int filled = plan_.count ? static_cast<int>(std::min<std::uint64_t>(
                                         kBar, static_cast<std::uint64_t>(s2) * kBar / plan_.count))
                                   : 0;
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kBar - filled, '.') << "] " << s2
              << "/" << plan_.count;
    if (plan_.cyclic) std::cerr << "  total " << total_ << "  overruns " << overruns_;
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
  HGLOBAL block_ = nullptr;
  bool dma_buffer_ = false;
  bool events_on_ = false;
  bool running_ = false;
  bool started_ = false;
  bool progress_shown_ = false;
  double start_seconds_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t overruns_ = 0;
};

std::vector<std::uint16_t> ParseGains(const Args& args, std::size_t channels) {
  std::vector<std::uint16_t> gains;
  const std::string text = args.Option("gain").value_or("0");
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    gains.push_back(static_cast<std::uint16_t>(
        ParseUnsigned(text.substr(start, comma - start), "gain", 0xFFFF)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (gains.size() == 1) gains.resize(channels, gains[0]);
  if (gains.size() != channels) throw UsageError("--gain: give one gain, or one per channel");
  return gains;
}

int RunAcquire(Context& context, const Args& args) {
  Plan plan;
  plan.device = DeviceNumberArg(args);
  OpenDevice device(context, plan.device);
  if (!device.ok()) return kExitDriverError;
  const std::uint16_t inputs = std::max<std::uint16_t>(device.analog_inputs(), 1);
  plan.channels = ParseChannels(args.Option("channel").value_or("0"), inputs);
  for (std::size_t i = 1; i < plan.channels.size(); ++i) {
    if (plan.channels[i] != (plan.channels[i - 1] + 1) % inputs) {
      throw UsageError("acquire: the card scans a run of neighbouring channels (e.g. 0-3 or 14-1)");
    }
  }
  plan.gains = ParseGains(args, plan.channels.size());
  const double rate = ParseHertz(args.Option("rate").value_or("1k"), "--rate");
  if (!(rate >= 1 && rate <= 1e6)) throw UsageError("--rate: 1 to 1M samples per second");
  plan.rate = static_cast<std::uint32_t>(std::lround(rate));
  plan.dma = args.Flag("dma");
  plan.cyclic = args.Flag("continuous");
  if (plan.dma && args.Flag("fifo")) throw UsageError("--fifo is for interrupt acquisitions");
  plan.trigger_count = args.Flag("fifo") ? 512 : 1;
  plan.count = ParseUnsigned(args.Option("count").value_or(plan.dma ? "2048" : "1000"), "--count",
                             QEL_DMA_MAX_SAMPLES);
  if (plan.cyclic && plan.count % 2 != 0) throw UsageError("--continuous needs an even --count");
  if (auto d = args.Option("duration")) {
    if (!plan.cyclic) throw UsageError("--duration is for --continuous acquisitions");
    plan.duration_s = ParseSeconds(*d, "--duration");
  }
  plan.start_option = args.Flag("external") ? QEL_START_EXTERNAL_TRIGGER : QEL_START_PACER;
  plan.raw = args.Flag("raw");
  plan.plot = args.Option("plot");

  Acquisition acquisition(context, plan, device.handle());
  std::uint32_t r = acquisition.Start();
  if (r != 0) return Fail(context, r);
  r = acquisition.Run();
  acquisition.Release();
  if (r != 0) return Fail(context, r);
  acquisition.Summarise(context.err);
  if (!acquisition.WritePlot(context.err)) return kExitDriverError;
  if (g_interrupted) return kExitInterrupted;
  return kExitOk;
}

}  // namespace

int RunAcquireCommand(Context& context, const Args& args) { return RunAcquire(context, args); }

}  // namespace trbdaq
