// A line chart of acquired samples as an SVG file: one trace per channel
// against time, with the axes' ranges written on them. Plain SVG 1.1, so any
// browser or image viewer shows it.
#pragma once

#include <string>
#include <vector>

namespace trbdaq {

struct PlotTrace {
  std::string label;      // "ch 3"
  std::vector<double> t;  // seconds
  std::vector<double> y;  // volts, or readings
};

// Writes the chart; false (with `error` set) when the file cannot be written.
bool WriteSvgPlot(const std::string& path, const std::string& title, const std::string& y_unit,
                  const std::vector<PlotTrace>& traces, std::string* error);

}  // namespace trbdaq
