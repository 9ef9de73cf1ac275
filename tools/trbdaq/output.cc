/*
 * Formats results as aligned text, JSON Lines or CSV into one string buffer, which goes to the
 * stream in blocks. Table and Object take finished results; for the machine formats they add a
 * time and use the same row path as streaming callers: BeginStream, then for each row BeginRow,
 * Field calls in column order and EndRow. Each Field overload ends in AppendCell, which applies
 * the quoting and padding of the format. A ScriptTag shared between outputs turns CSV into one
 * long table.
 */
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace trbdaq {

namespace {

// 64 KiB. The size is checked after a header or a whole row, so the buffer can grow past it by one
// of these.
constexpr std::size_t kFlushAt = 1 << 16;

bool NeedsCsvQuotes(std::string_view text) {
  return text.find_first_of(",\"\n\r") != std::string_view::npos;
}

// Quotes just where needed and doubles the quotes within: a"b becomes "a""b".
void AppendCsv(std::string& out, std::string_view text) {
  if (!NeedsCsvQuotes(text)) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A cell of a people's table or CSV: strings as they are, numbers short.
std::string Cell(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) return NumberText(value.get<double>());
  if (value.is_null()) return "";
  return value.dump();
}

}  // namespace

std::string NumberText(double value) {
  char text[32];
  // Six significant digits: 0.95214844 becomes 0.952148.
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

Output::Output(Format format, std::ostream& out, std::function<std::string()> now,
               ScriptTag* script)
    : format_(format), out_(out), now_(std::move(now)), script_(script) {}

Output::~Output() { Flush(); }

void Output::Flush() {
  if (!buffer_.empty()) {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  out_.flush();
}

// Hands a full block to the stream but, unlike Flush, does not flush the stream itself, so a long
// run of rows is not slowed by it.
void Output::MaybeFlush() {
  if (buffer_.size() < kFlushAt) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void Output::CsvHeader(const std::vector<std::string>& columns) {
  if (Tidy()) {
    // The flag lives in the shared tag, so only the first CSV output of a script writes the
    // header.
    if (!script_->csv_header_written) buffer_ += "line,command,row,field,value\n";
    script_->csv_header_written = true;
    return;
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) buffer_ += ',';
    AppendCsv(buffer_, columns[i]);
  }
  buffer_ += '\n';
}

void Output::BeginStream(const std::vector<std::string>& columns) {
  columns_ = columns;
  widths_.clear();
  // The rows are not known yet, so each column gets at least 10 characters; a longer cell pushes
  // the rest of its row out of line.
  for (const auto& c : columns) widths_.push_back(std::max<std::size_t>(c.size(), 10));
  if (format_ == Format::kJson) return;
  if (format_ == Format::kCsv) {
    CsvHeader(columns);
  } else {
    Line(columns, widths_);
  }
  MaybeFlush();
}

void Output::BeginRow() {
  field_ = 0;
  // Counts from 1 and goes on across streams of the same output, as BeginStream does not reset it.
  ++row_;
  if (format_ == Format::kJson) {
    buffer_ += '{';
    if (script_ != nullptr && script_->line != 0) {
      buffer_ += "\"line\":";
      buffer_ += std::to_string(script_->line);
      buffer_ += ',';
    }
  }
}

// Writes what stands before a value. In a script's CSV each field is a full line: this puts a
// start such as 12,read,3,volts, and AppendCell adds the value and the newline.
void Output::BeginField() {
  const std::string& name = field_ < columns_.size() ? columns_[field_] : std::string();
  switch (format_) {
    case Format::kJson:
      if (field_ > 0) buffer_ += ',';
      AppendJsonString(buffer_, name);
      buffer_ += ':';
      break;
    case Format::kCsv:
      if (Tidy()) {
        buffer_ += std::to_string(script_->line);
        buffer_ += ',';
        AppendCsv(buffer_, script_->command);
        buffer_ += ',';
        buffer_ += std::to_string(row_);
        buffer_ += ',';
        AppendCsv(buffer_, name);
        buffer_ += ',';
      } else if (field_ > 0) {
        buffer_ += ',';
      }
      break;
    case Format::kTable:
      if (field_ > 0) buffer_ += "  ";
      break;
  }
}

void Output::AppendCell(std::string_view text, bool quoted_in_json) {
  BeginField();
  switch (format_) {
    case Format::kJson:
      if (quoted_in_json) {
        AppendJsonString(buffer_, text);
      } else {
        buffer_.append(text);
      }
      break;
    case Format::kCsv:
      AppendCsv(buffer_, text);
      if (Tidy()) buffer_ += '\n';
      break;
    case Format::kTable: {
      buffer_.append(text);
      const std::size_t width = field_ < widths_.size() ? widths_[field_] : 0;
      // The last column gets no padding, so lines do not end in spaces.
      if (field_ + 1 < columns_.size() && text.size() < width) {
        buffer_.append(width - text.size(), ' ');
      }
      break;
    }
  }
  ++field_;
}

template <typename Real>
void Output::AppendReal(Real value) {
  if (!std::isfinite(value)) {
    // JSON has no infinities; a value that is not a number is null.
    AppendCell(format_ == Format::kJson ? "null" : "", false);
    return;
  }
  if (format_ == Format::kTable) {
    AppendCell(NumberText(static_cast<double>(value)), false);
    return;
  }
  // to_chars gives the shortest text that reads back as the same value of its type: the float 0.1f
  // gives 0.1, where the same value as a double gives 0.10000000149011612.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  AppendCell(std::string_view(text, static_cast<std::size_t>(end - text)), false);
}

void Output::Field(std::uint64_t value) { AppendInteger(value); }
void Output::Field(std::int64_t value) { AppendInteger(value); }
void Output::Field(double value) { AppendReal(value); }
void Output::Field(float value) { AppendReal(value); }
void Output::Field(std::string_view text) { AppendCell(text, true); }

void Output::Field(const Json& value) {
  if (value.is_string()) {
    Field(std::string_view{value.get_ref<const std::string&>()});
  } else if (value.is_number_unsigned()) {
    // Tested before the signed case because is_number_integer is true for unsigned values as well,
    // and those above INT64_MAX would not fit the signed type.
    Field(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    Field(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    // A single-precision reading keeps its short form ("0.95214844").
    const double v = value.get<double>();
    // 0.5 survives the trip through float and is written as one; a double such as 0.1 does not,
    // and keeps its full precision.
    const auto as_float = static_cast<float>(v);
    if (std::isfinite(v) && static_cast<double>(as_float) == v) {
      Field(as_float);
    } else {
      Field(v);
    }
  } else if (value.is_null()) {
    AppendCell(format_ == Format::kJson ? "null" : "", false);
  } else if (value.is_boolean()) {
    AppendCell(value.get<bool>() ? "true" : "false", false);
  } else {
    // Arrays and objects: JSON as it is; in a table or CSV cell, as text.
    const std::string text = value.dump();
    // Quoting the dump in JSON would turn the array or object into a string.
    AppendCell(text, format_ != Format::kJson);
  }
}

void Output::EndRow() {
  if (format_ == Format::kJson) {
    buffer_ += "}\n";
  } else if (!Tidy()) {
    // Rows of a script's CSV need no newline here: AppendCell has ended each field's line.
    buffer_ += '\n';
  }
  MaybeFlush();
}

// The columns decide order and content: a missing key becomes null or an empty cell, and a key
// without a column is left out.
void Output::StreamRow(const Json& row) {
  BeginRow();
  for (const std::string& column : columns_) {
    const auto it = row.find(column);
    Field(it != row.end() ? *it : Json());
  }
  EndRow();
}

// `widths` needs an entry for every cell but the last, which is not padded.
void Output::Line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) buffer_ += "  ";
    buffer_ += cells[i];
    if (i + 1 < cells.size() && cells[i].size() < widths[i]) {
      buffer_.append(widths[i] - cells[i].size(), ' ');
    }
  }
  buffer_ += '\n';
}

void Output::Table(const std::vector<std::string>& columns, const std::vector<Json>& rows) {
  if (format_ != Format::kTable) {
    std::vector<std::string> all = columns;
    if (std::find(all.begin(), all.end(), "time") == all.end()) all.push_back("time");
    BeginStream(all);
    // Read once, so the rows of one table that carry no time of their own share the same one.
    const std::string now = now_ ? now_() : std::string();
    for (const Json& row : rows) {
      Json with_time = row;
      if (!with_time.contains("time")) with_time["time"] = now;
      StreamRow(with_time);
    }
    Flush();
    return;
  }
  // All cells are made before a line is written, since a wide cell in the last row widens its
  // whole column.
  std::vector<std::size_t> widths;
  widths.reserve(columns.size());
  for (const auto& c : columns) widths.push_back(c.size());
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows) {
    std::vector<std::string> line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      line.push_back(Cell(row.value(columns[i], Json())));
      widths[i] = std::max(widths[i], line.back().size());
    }
    cells.push_back(std::move(line));
  }
  Line(columns, widths);
  for (const auto& line : cells) Line(line, widths);
  Flush();
}

void Output::Object(const Json& object) {
  if (format_ != Format::kTable) {
    std::vector<std::string> columns;
    for (const auto& [key, value] : object.items()) columns.push_back(key);
    Json row = object;
    if (!row.contains("time")) {
      row["time"] = now_ ? now_() : std::string();
      columns.push_back("time");
    }
    BeginStream(columns);
    StreamRow(row);
    Flush();
    return;
  }
  std::size_t width = 0;
  for (const auto& [key, value] : object.items()) width = std::max(width, key.size());
  for (const auto& [key, value] : object.items()) {
    std::string label = key + ":";
    // Room for the colon and one space after the longest key: with the keys "id" and "rate" both
    // values start after 6 characters.
    label.resize(width + 2, ' ');
    buffer_ += label + (value.is_structured() ? value.dump() : Cell(value)) + "\n";
  }
  Flush();
}

void Output::Note(const std::string& text) {
  if (format_ != Format::kTable) return;
  buffer_ += text;
  buffer_ += '\n';
  Flush();
}

}  // namespace trbdaq
