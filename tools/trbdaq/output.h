// Results for people (aligned tables, key/value lines) and for programs:
// --json writes JSON Lines (one object per result or row, on one line),
// --csv one header per stream and a row per result. Every row of the machine
// formats carries "time", the ISO 8601 wall-clock time it was taken.
//
// Inside a `run` script the output of every line is one stream: JSON lines
// carry the script's "line" number first; CSV is one long table with the
// header line,command,row,field,value (each field of each row one line), so
// that the results of different commands share one header.
//
// Rows are formatted into a buffer (numbers with std::to_chars) and written
// when it fills or at Flush(): nothing flushes per row.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trbdaq {

using Json = nlohmann::ordered_json;

enum class Format { kTable, kJson, kCsv };

// Where a command's output goes within a script (`run`): the script line
// and command; shared by the outputs of all lines so CSV has one header.
struct ScriptTag {
  int line = 0;  // 0: not in a script
  std::string command;
  bool csv_header_written = false;
};

class Output {
 public:
  // `now` gives the ISO time for rows that do not carry one.
  Output(Format format, std::ostream& out, std::function<std::string()> now,
         ScriptTag* script = nullptr);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Format format() const { return format_; }
  bool machine() const { return format_ != Format::kTable; }

  // A complete table: `columns` name the keys of each row, in order.
  void Table(const std::vector<std::string>& columns, const std::vector<Json>& rows);
  // A single result: key/value lines for people, one JSON line, or a CSV
  // header and row.
  void Object(const Json& object);
  // A plain line for people; nothing in the machine formats.
  void Note(const std::string& text);

  // Rows that arrive over time: the header first (nothing for JSON), then
  // one row per BeginRow ... EndRow, fields in column order.
  void BeginStream(const std::vector<std::string>& columns);
  void BeginRow();
  void Field(std::uint64_t value);
  void Field(std::int64_t value);
  void Field(double value);
  void Field(float value);  // its shortest text as a float ("0.6103516")
  void Field(std::string_view text);
  void Field(const Json& value);
  void EndRow();
  // A stream row from an object holding the stream's columns.
  void StreamRow(const Json& row);

  // Writes what is buffered.
  void Flush();

 private:
  void BeginField();
  template <typename Real>
  void AppendReal(Real value);
  template <typename Integer>
  void AppendInteger(Integer value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    AppendCell(std::string_view(text, static_cast<std::size_t>(end - text)), false);
  }
  void AppendCell(std::string_view text, bool quoted_in_json);
  void Line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths);
  void CsvHeader(const std::vector<std::string>& columns);
  bool Tidy() const { return script_ != nullptr && script_->line != 0 && format_ == Format::kCsv; }
  void MaybeFlush();

  Format format_;
  std::ostream& out_;
  std::function<std::string()> now_;
  ScriptTag* script_;
  std::string buffer_;
  std::vector<std::string> columns_;
  std::vector<std::size_t> widths_;
  std::size_t field_ = 0;
  std::uint64_t row_ = 0;  // rows written by this output (tidy CSV numbers them)
};

// A value for text: "%g"-like, the shortest text that reads back the same.
std::string NumberText(double value);

}  // namespace trbdaq
