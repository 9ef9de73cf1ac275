// A line chart of acquired samples as an SVG file: one trace per channel
// against time, with round ticks on both axes. Plain SVG 1.1.
//
// A trace keeps at most kMaxColumns columns whatever the length of the run:
// while the samples fit it keeps each one; beyond that each column keeps the
// minimum and maximum of the samples that fall in it (two columns merge into
// one each time the run outgrows them), which is what a pixel column of the
// chart can show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace trbdaq {

class PlotTrace {
 public:
  static constexpr std::size_t kMaxColumns = 2048;

  explicit PlotTrace(std::string label = "") : label_(std::move(label)) {}

  // Samples in time order.
  void Add(double t, double y);

  struct Column {
    double t_first, t_last;
    double min, max;
    double first, last;  // the first and last sample's value, in time order
  };
  const std::vector<Column>& columns() const { return columns_; }
  const std::string& label() const { return label_; }
  // Seconds of run each column covers (0 while every sample has its own).
  double column_seconds() const { return width_; }

 private:
  void Merge();

  std::string label_;
  std::vector<Column> columns_;
  double origin_ = 0;
  double width_ = 0;
};

// Tick positions: round steps (1, 2 or 5 times a power of ten) covering
// [low, high], about `wanted` of them.
std::vector<double> NiceTicks(double low, double high, int wanted);

// Writes the chart; false (with `error` set) when the file cannot be written.
bool WriteSvgPlot(const std::string& path, const std::string& title, const std::string& y_unit,
                  const std::vector<PlotTrace>& traces, std::string* error);

}  // namespace trbdaq
