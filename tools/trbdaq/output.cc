#include "output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace trbdaq {

std::string Output::Cell(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value.get<double>());
    return text;
  }
  if (value.is_null()) return "";
  return value.dump();
}

namespace {

std::string CsvCell(std::string text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void Output::Table(const std::vector<std::string>& columns, const std::vector<Json>& rows) {
  if (format_ == Format::kJson) {
    out_ << Json(rows).dump(2) << "\n";
    return;
  }
  if (format_ == Format::kCsv) {
    for (std::size_t i = 0; i < columns.size(); ++i) out_ << (i ? "," : "") << CsvCell(columns[i]);
    out_ << "\n";
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        out_ << (i ? "," : "") << CsvCell(Cell(row.value(columns[i], Json())));
      }
      out_ << "\n";
    }
    return;
  }
  std::vector<std::size_t> widths;
  for (const auto& c : columns) widths.push_back(c.size());
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      widths[i] = std::max(widths[i], Cell(row.value(columns[i], Json())).size());
    }
  }
  auto line = [&](auto cell_of) {
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::string cell = cell_of(i);
      if (i + 1 < columns.size()) cell.resize(widths[i], ' ');
      text += (i ? "  " : "") + cell;
    }
    out_ << text << "\n";
  };
  line([&](std::size_t i) { return columns[i]; });
  for (const auto& row : rows) {
    line([&](std::size_t i) { return Cell(row.value(columns[i], Json())); });
  }
}

void Output::BeginStream(const std::vector<std::string>& columns) {
  stream_columns_ = columns;
  stream_widths_.clear();
  for (const auto& c : columns) stream_widths_.push_back(std::max<std::size_t>(c.size(), 10));
  if (format_ == Format::kJson) return;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (format_ == Format::kCsv) {
      out_ << (i ? "," : "") << CsvCell(columns[i]);
    } else {
      std::string cell = columns[i];
      cell.resize(stream_widths_[i], ' ');
      out_ << (i ? "  " : "") << cell;
    }
  }
  out_ << "\n" << std::flush;
}

void Output::StreamRow(const Json& row) {
  if (format_ == Format::kJson) {
    out_ << row.dump() << "\n" << std::flush;
    return;
  }
  for (std::size_t i = 0; i < stream_columns_.size(); ++i) {
    std::string cell = Cell(row.value(stream_columns_[i], Json()));
    if (format_ == Format::kCsv) {
      out_ << (i ? "," : "") << CsvCell(cell);
    } else {
      cell.resize(std::max(cell.size(), stream_widths_[i]), ' ');
      out_ << (i ? "  " : "") << cell;
    }
  }
  out_ << "\n" << std::flush;
}

void Output::Object(const Json& object) {
  if (format_ == Format::kJson) {
    out_ << object.dump(2) << "\n";
    return;
  }
  if (format_ == Format::kCsv) {
    bool first = true;
    for (const auto& [key, value] : object.items()) {
      out_ << (first ? "" : ",") << CsvCell(key);
      first = false;
    }
    out_ << "\n";
    first = true;
    for (const auto& [key, value] : object.items()) {
      out_ << (first ? "" : ",") << CsvCell(value.is_structured() ? value.dump() : Cell(value));
      first = false;
    }
    out_ << "\n";
    return;
  }
  std::size_t width = 0;
  for (const auto& [key, value] : object.items()) width = std::max(width, key.size());
  for (const auto& [key, value] : object.items()) {
    std::string label = key + ":";
    label.resize(width + 2, ' ');
    out_ << label << (value.is_structured() ? value.dump() : Cell(value)) << "\n";
  }
}

void Output::Note(const std::string& text) {
  if (format_ == Format::kTable) out_ << text << "\n";
}

}  // namespace trbdaq
