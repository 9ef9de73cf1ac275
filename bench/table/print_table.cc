// trb_bench_table FILE...: prints the rows the benchmark programs wrote
// (tab-separated: measure, value, peer or limit, ratio, goal, verdict) as one
// aligned table.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Keeps empty cells: "a", two tabs and "b" give three cells. After the last tab the count passed
// to substr is huge, and substr cuts it to the rest of the line.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<std::string>> rows = {
      {"measure", "value", "peer or limit", "ratio", "goal", ""}};
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    // An unreadable file is reported and skipped; the other files are still printed and the exit
    // code stays 0.
    if (!in) {
      std::cerr << "trb_bench_table: cannot read " << argv[i] << "\n";
      continue;
    }
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) rows.push_back(Split(line));
    }
  }
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so the list only ever grows.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string text;
    for (std::size_t c = 0; c < row.size(); ++c) {
      text += row[c];
      // Pads to the column's widest cell plus two spaces; the last cell gets none, avoiding
      // trailing blanks.
      if (c + 1 < row.size()) text += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    std::cout << text << "\n";
  }
  if (rows.size() == 1) std::cout << "(no rows: no benchmark program declared any)\n";
  return 0;
}
