// Results for people (aligned tables) and for programs (JSON, CSV with a
// header). Rows are JSON objects so one record serves every format.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trbdaq {

using Json = nlohmann::ordered_json;

enum class Format { kTable, kJson, kCsv };

class Output {
 public:
  Output(Format format, std::ostream& out) : format_(format), out_(out) {}

  Format format() const { return format_; }

  // A complete table: `columns` name the keys of each row, in order.
  void Table(const std::vector<std::string>& columns, const std::vector<Json>& rows);

  // Rows that arrive over time (measurement series): the header first, then
  // one row per call, written at once. JSON gets one object per line.
  void BeginStream(const std::vector<std::string>& columns);
  void StreamRow(const Json& row);

  // A single object (descriptions, one-shot results): key/value lines for
  // people, one JSON object, or a two-line CSV.
  void Object(const Json& object);

  // A plain line for people; nothing in the machine formats.
  void Note(const std::string& text);

 private:
  static std::string Cell(const Json& value);

  Format format_;
  std::ostream& out_;
  std::vector<std::string> stream_columns_;
  std::vector<std::size_t> stream_widths_;
};

}  // namespace trbdaq
