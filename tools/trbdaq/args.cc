#include "args.h"

namespace trbdaq {

namespace {

// Short options and their long names.
std::string LongName(const std::string& word) {
  static const std::map<std::string, std::string> kShort = {
      {"c", "channel"}, {"g", "gain"}, {"x", "exp"},    {"t", "type"},
      {"n", "samples"}, {"r", "rate"}, {"o", "output"}, {"h", "help"}};
  const auto it = kShort.find(word);
  return it != kShort.end() ? it->second : word;
}

}  // namespace

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& flags) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool is_long = w.size() > 2 && w.compare(0, 2, "--") == 0;
    // "-5" is a value, not an option.
    const bool is_short = !is_long && w.size() == 2 && w[0] == '-' && !(w[1] >= '0' && w[1] <= '9');
    if (!is_long && !is_short) {
      positional_.push_back(w);
      continue;
    }
    std::string name = is_long ? w.substr(2) : LongName(w.substr(1));
    std::optional<std::string> value;
    const auto eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (flags.count(name) && !value) {
      flags_given_.insert(name);
      continue;
    }
    if (!value) {
      if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
      value = words[++i];
    }
    options_.emplace(name, *value);
  }
}

const std::string& Args::Positional(std::size_t n, const char* what) const {
  if (n >= positional_.size()) throw UsageError(std::string("missing ") + what);
  return positional_[n];
}

bool Args::Flag(const std::string& name) const {
  used_.insert(name);
  return flags_given_.count(name) != 0;
}

std::optional<std::string> Args::Option(const std::string& name) const {
  used_.insert(name);
  const auto range = options_.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Args::Options(const std::string& name) const {
  used_.insert(name);
  std::vector<std::string> values;
  const auto range = options_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
  return values;
}

std::string Args::Require(const std::string& name) const {
  const auto value = Option(name);
  if (!value) throw UsageError("missing --" + name);
  return *value;
}

std::vector<std::string> Args::Unused() const {
  std::vector<std::string> unused;
  for (const auto& [name, value] : options_) {
    if (!used_.count(name)) unused.push_back("--" + name);
  }
  for (const auto& name : flags_given_) {
    if (!used_.count(name)) unused.push_back("--" + name);
  }
  return unused;
}

}  // namespace trbdaq
