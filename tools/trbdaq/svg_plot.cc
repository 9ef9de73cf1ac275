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

}  // namespace

bool WriteSvgPlot(const std::string& path, const std::string& title, const std::string& y_unit,
                  const std::vector<PlotTrace>& traces, std::string* error) {
  double t_min = std::numeric_limits<double>::infinity();
  double t_max = -t_min;
  double y_min = t_min;
  double y_max = -t_min;
  for (const PlotTrace& trace : traces) {
    for (double t : trace.t) {
      t_min = std::min(t_min, t);
      t_max = std::max(t_max, t);
    }
    for (double y : trace.y) {
      if (!std::isfinite(y)) continue;
      y_min = std::min(y_min, y);
      y_max = std::max(y_max, y);
    }
  }
  if (!std::isfinite(t_min)) t_min = t_max = 0;
  if (!std::isfinite(y_min)) y_min = y_max = 0;
  if (t_max <= t_min) t_max = t_min + 1e-3;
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
  // Five ticks on each axis, with light grid lines.
  for (int i = 0; i <= 4; ++i) {
    const double t = t_min + (t_max - t_min) * i / 4;
    const double y = y_min + (y_max - y_min) * i / 4;
    svg << "<line x1=\"" << x_of(t) << "\" y1=\"" << kTop << "\" x2=\"" << x_of(t) << "\" y2=\""
        << kTop + plot_h << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << x_of(t) << "\" y=\"" << kTop + plot_h + 16
        << "\" text-anchor=\"middle\">" << Number(t) << "</text>\n"
        << "<line x1=\"" << kLeft << "\" y1=\"" << y_of(y) << "\" x2=\"" << kLeft + plot_w
        << "\" y2=\"" << y_of(y) << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << kLeft - 6 << "\" y=\"" << y_of(y) + 4 << "\" text-anchor=\"end\">"
        << Number(y) << "</text>\n";
  }
  svg << "<text x=\"" << kLeft + plot_w / 2 << "\" y=\"" << kHeight - 12
      << "\" text-anchor=\"middle\">time (s)</text>\n"
      << "<text x=\"16\" y=\"" << kTop + plot_h / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " << kTop + plot_h / 2 << ")\">"
      << Escape(y_unit) << "</text>\n";
  for (std::size_t i = 0; i < traces.size(); ++i) {
    const PlotTrace& trace = traces[i];
    const char* colour = kColours[i % (sizeof kColours / sizeof kColours[0])];
    svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\" points=\"";
    const std::size_t n = std::min(trace.t.size(), trace.y.size());
    for (std::size_t k = 0; k < n; ++k) {
      if (!std::isfinite(trace.y[k])) continue;
      svg << Number(x_of(trace.t[k])) << ',' << Number(y_of(trace.y[k])) << ' ';
    }
    svg << "\"/>\n";
    const double ly = kTop + 14 + 18 * static_cast<double>(i);
    svg << "<line x1=\"" << kWidth - kRight + 14 << "\" y1=\"" << ly - 4 << "\" x2=\""
        << kWidth - kRight + 34 << "\" y2=\"" << ly - 4 << "\" stroke=\"" << colour
        << "\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << kWidth - kRight + 40 << "\" y=\"" << ly << "\">" << Escape(trace.label)
        << "</text>\n";
  }
  svg << "</svg>\n";

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  file << svg.str();
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace trbdaq
