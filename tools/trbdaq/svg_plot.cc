/*
 * Reduces a run of samples to a limited set of time columns and draws the traces as an SVG line
 * chart. PlotTrace::Add extends the last column or begins another, and Merge widens the columns
 * when there are too many. WriteSvgPlot takes common ranges over all traces, maps them to the plot
 * area, places ticks from NiceTicks and builds the whole text in memory before it opens the file.
 * Samples must arrive in time order, because only the last column is extended.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace trbdaq {

namespace {

constexpr double kWidth = 900;
constexpr double kHeight = 420;
constexpr double kLeft = 70;
constexpr double kRight = 150;  // room for the legend
constexpr double kTop = 40;
constexpr double kBottom = 50;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// Titles, labels and units come from the caller, and a bare < or & in them would break the XML.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// A tick label: the value to the precision of the step ("0.25", "1.5").
std::string TickLabel(double v, double step) {
  // A tick at zero can come out as negative zero or a tiny remainder, which would print as "-0.0".
  if (std::fabs(v) < step * 1e-9) v = 0;
  // The power of ten of the step gives the decimals: a step of 0.05 has floor(-1.3) = -2, so two;
  // a step of 20 gives none. The small addend keeps a step that rounding left just under 0.001
  // from getting a fourth decimal.
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 12), v);
  return text;
}

}  // namespace

void PlotTrace::Add(double t, double y) {
  // NaN and infinity are dropped, as they would spoil the minimum, the maximum and the axis range.
  // The origin is thus the time of the first finite sample.
  if (!std::isfinite(y)) return;
  if (columns_.empty()) origin_ = t;
  if (width_ > 0 && !columns_.empty()) {
    // The column this time falls in: the last one, or a new one.
    Column& last = columns_.back();
    // Columns lie on a grid that starts at origin_. With origin 0, width 0.5 and a first time of
    // 1.2, the column runs from 1.0 to 1.5: a sample at 1.4 joins it, one at 1.5 begins the next.
    const double start = origin_ + std::floor((last.t_first - origin_) / width_) * width_;
    if (t < start + width_) {
      last.t_last = t;
      last.min = std::min(last.min, y);
      last.max = std::max(last.max, y);
      last.last = y;
      return;
    }
  }
  columns_.push_back({t, t, y, y, y, y});
  if (columns_.size() > kMaxColumns) Merge();
}

// Two neighbouring columns become one: the columns double their width.
void PlotTrace::Merge() {
  if (width_ == 0) {
    // From one column per sample to columns of time: wide enough to hold
    // the run so far in half the columns.
    const double span = columns_.back().t_first - columns_.front().t_first;
    // For 2049 samples 1 ms apart the span is 2.048 s and the width 2.048 / 1024 = 2 ms, about two
    // samples to a column. When all times are equal, any positive width will do.
    width_ = span > 0 ? span / (kMaxColumns / 2.0) : 1.0;
  } else {
    // Doubling on the same origin keeps the old borders aligned, so each old column falls wholly
    // inside one new column.
    width_ *= 2;
  }
  std::vector<Column> merged;
  merged.reserve(kMaxColumns);
  for (const Column& c : columns_) {
    const double start = origin_ + std::floor((c.t_first - origin_) / width_) * width_;
    if (!merged.empty()) {
      Column& m = merged.back();
      const double m_start = origin_ + std::floor((m.t_first - origin_) / width_) * width_;
      // Exact comparison works here: both starts come from the same expression, so equal grid
      // indexes give equal values. The merged column keeps its own t_first and first value and
      // takes the later one's last.
      if (start == m_start) {
        m.t_last = c.t_last;
        m.min = std::min(m.min, c.min);
        m.max = std::max(m.max, c.max);
        m.last = c.last;
        continue;
      }
    }
    merged.push_back(c);
  }
  columns_ = std::move(merged);
}

// For 0 to 10 with 6 wanted, the rough step is 1.67, the power 1 and the step 2, giving 0, 2, 4,
// 6, 8 and 10. An empty or reversed range, or a NaN limit, gives no ticks.
std::vector<double> NiceTicks(double low, double high, int wanted) {
  std::vector<double> ticks;
  if (!(high > low) || wanted < 1) return ticks;
  const double rough = (high - low) / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= rough) break;
  }
  // The slack keeps a limit that lies on a tick from losing it to rounding. Ticks are computed as
  // k * step instead of by adding steps up, so errors do not pile up.
  const double first = std::ceil(low / step - 1e-9);
  for (double k = first; k * step <= high + step * 1e-9; k += 1) ticks.push_back(k * step);
  return ticks;
}

bool WriteSvgPlot(const std::string& path, const std::string& title, const std::string& y_unit,
                  const std::vector<PlotTrace>& traces, std::string* error) {
  // The limits start reversed, so the first column sets them all; with no columns they stay
  // infinite and are replaced by 0 below.
  double t_min = std::numeric_limits<double>::infinity();
  double t_max = -t_min;
  double y_min = t_min;
  double y_max = -t_min;
  for (const PlotTrace& trace : traces) {
    for (const PlotTrace::Column& c : trace.columns()) {
      t_min = std::min(t_min, c.t_first);
      t_max = std::max(t_max, c.t_last);
      y_min = std::min(y_min, c.min);
      y_max = std::max(y_max, c.max);
    }
  }
  if (!std::isfinite(t_min)) t_min = t_max = 0;
  if (!std::isfinite(y_min)) y_min = y_max = 0;
  // A single instant still needs some width, or x_of would divide by zero.
  if (t_max <= t_min) t_max = t_min + 1e-3;
  // A flat trace at 2 is shown from 1.5 to 2.5, and from 1.45 to 2.55 once the margin is added.
  if (y_max - y_min < 1e-6) {
    y_min -= 0.5;
    y_max += 0.5;
  }
  const double margin = (y_max - y_min) * 0.05;
  y_min -= margin;
  y_max += margin;
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = kHeight - kTop - kBottom;
  auto x_of = [&](double t) { return kLeft + (t - t_min) / (t_max - t_min) * plot_w; };
  // SVG's y grows downwards, so the largest value goes to the top edge: y_max lands at 40 and
  // y_min at 370.
  auto y_of = [&](double y) { return kTop + (y_max - y) / (y_max - y_min) * plot_h; };

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kWidth / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
      << Escape(title) << "</text>\n"
      << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << plot_w << "\" height=\""
      << plot_h << "\" fill=\"none\" stroke=\"#444\"/>\n";
  // Round ticks with light grid lines.
  const auto x_ticks = NiceTicks(t_min, t_max, 6);
  const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 1.0;
  for (double t : x_ticks) {
    svg << "<line x1=\"" << Number(x_of(t)) << "\" y1=\"" << kTop << "\" x2=\"" << Number(x_of(t))
        << "\" y2=\"" << kTop + plot_h << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << Number(x_of(t)) << "\" y=\"" << kTop + plot_h + 16
        << "\" text-anchor=\"middle\">" << TickLabel(t, x_step) << "</text>\n";
  }
  const auto y_ticks = NiceTicks(y_min, y_max, 6);
  const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 1.0;
  for (double y : y_ticks) {
    svg << "<line x1=\"" << kLeft << "\" y1=\"" << Number(y_of(y)) << "\" x2=\"" << kLeft + plot_w
        << "\" y2=\"" << Number(y_of(y)) << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << kLeft - 6 << "\" y=\"" << Number(y_of(y) + 4)
        << "\" text-anchor=\"end\">" << TickLabel(y, y_step) << "</text>\n";
  }
  svg << "<text x=\"" << kLeft + plot_w / 2 << "\" y=\"" << kHeight - 12
      << "\" text-anchor=\"middle\">time (s)</text>\n"
      << "<text x=\"16\" y=\"" << kTop + plot_h / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " << kTop + plot_h / 2 << ")\">"
      << Escape(y_unit) << "</text>\n";
  for (std::size_t i = 0; i < traces.size(); ++i) {
    const PlotTrace& trace = traces[i];
    // From the ninth trace on, the colours repeat.
    const char* colour = kColours[i % (sizeof kColours / sizeof kColours[0])];
    svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\" points=\"";
    // A column of one sample is a point; a wider one its first value, its
    // range and its last value, so the line shows the envelope.
    for (const PlotTrace::Column& c : trace.columns()) {
      const std::string x = Number(x_of(c.t_first));
      if (c.t_first == c.t_last) {
        svg << x << ',' << Number(y_of(c.first)) << ' ';
        continue;
      }
      // The extremes are visited in the direction of the column, all at one x: first 1, min 0, max
      // 5, last 3 draws 1, 0, 5, 3, while first 3 and last 1 draws 3, 5, 0, 1.
      const bool rising = c.last >= c.first;
      svg << x << ',' << Number(y_of(c.first)) << ' ' << x << ','
          << Number(y_of(rising ? c.min : c.max)) << ' ' << x << ','
          << Number(y_of(rising ? c.max : c.min)) << ' ' << x << ',' << Number(y_of(c.last)) << ' ';
    }
    svg << "\"/>\n";
    const double ly = kTop + 14 + 18 * static_cast<double>(i);
    svg << "<line x1=\"" << kWidth - kRight + 14 << "\" y1=\"" << ly - 4 << "\" x2=\""
        << kWidth - kRight + 34 << "\" y2=\"" << ly - 4 << "\" stroke=\"" << colour
        << "\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << kWidth - kRight + 40 << "\" y=\"" << ly << "\">" << Escape(trace.label())
        << "</text>\n";
  }
  svg << "</svg>\n";

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  file << svg.str();
  // Closing before the test brings out write errors that buffering would hide until then, such as
  // a full disk.
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace trbdaq
