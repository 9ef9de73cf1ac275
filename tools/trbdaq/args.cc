/*
 * Turns the words of a command line into positionals, flags and option values, checked against the
 * options a command declares. The constructor does all the parsing and throws UsageError at the
 * first bad word, adding a near match from Suggest when it meets an unknown option. The accessors
 * then only look up the stored results. Asking one of them for an undeclared option throws
 * logic_error instead, which separates a programming mistake from a user's.
 */
#include "args.h"

#include <algorithm>
#include <cctype>

namespace trbdaq {

namespace {

// Edit distance between two short words.
std::size_t Distance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is enough: after pass i, row[j] is the distance between the
  // first i letters of a and the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous pass's value for j - 1, which the loop has already overwritten in the row
    // by the time it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// A word that is a value, not an option: "-5", "-0.5", "-.5".
bool LooksNumeric(const std::string& w) {
  return w.size() >= 2 && w[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(w[1])) || w[1] == '.');
}

}  // namespace

std::string Args::Suggest(const std::string& typed, const std::vector<std::string>& names,
                          const std::string& prefix) {
  // Words people use for an option under another name.
  static const std::map<std::string, std::string> kSynonyms = {
      {"delete", "remove"}, {"del", "remove"}, {"rm", "remove"},
      {"volt", "volts"},    {"v", "volts"},    {"milliamps", "ma"}};
  if (const auto synonym = kSynonyms.find(typed); synonym != kSynonyms.end()) {
    // A synonym is offered only if this command has the option it stands for; otherwise the search
    // by distance goes on.
    if (std::find(names.begin(), names.end(), synonym->second) != names.end()) {
      return " (did you mean " + prefix + synonym->second + "?)";
    }
  }
  std::string best;
  std::size_t best_distance = 3;  // at most two edits away
  for (const std::string& name : names) {
    std::size_t d = Distance(typed, name);
    // A typed start of a longer name is close too ("--cont").
    if (typed.size() >= 3 && name.compare(0, typed.size(), typed) == 0) d = 1;
    // The strict comparison keeps the earliest declared name when two are equally close.
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best.empty() ? "" : " (did you mean " + prefix + best + "?)";
}

Args::Args(const std::string& command, const std::vector<std::string>& words, const ArgsSpec& spec,
           const std::vector<OptionSpec>& common)
    : command_(command) {
  // Stores pointers into both vectors, so they must outlive this object. The command's own options
  // come first and win in Find if a common one has the same name.
  for (const OptionSpec& o : spec.options) declared_.push_back(&o);
  for (const OptionSpec& o : common) declared_.push_back(&o);

  const auto unknown = [&](const std::string& shown, const std::string& name) {
    std::vector<std::string> names;
    for (const OptionSpec* o : declared_) names.push_back(o->name);
    throw UsageError(command_ + ": unknown option " + shown + Suggest(name, names, "--") +
                     " (trbdaq help " + command_ + ")");
  };

  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A bare "--" is too short to count as a long option and is handled below as the end of
    // options.
    const bool is_long = !options_end && w.size() > 2 && w.compare(0, 2, "--") == 0;
    const bool is_short =
        !options_end && !is_long && w.size() >= 2 && w[0] == '-' && w[1] != '-' && !LooksNumeric(w);
    if (!options_end && w == "--") {
      options_end = true;
      continue;
    }
    // Numbers such as "-5", a lone "-" and everything after "--" end up here as positionals.
    if (!is_long && !is_short) {
      if (positional_.size() >= spec.positionals.size()) {
        std::string takes;
        for (const char* p : spec.positionals) takes += std::string(" ") + p;
        throw UsageError(command_ + ": unexpected argument \"" + w + "\" (" + command_ +
                         (takes.empty() ? " takes no arguments" : " takes" + takes) +
                         "; trbdaq help " + command_ + ")");
      }
      positional_.push_back(w);
      continue;
    }
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    std::string shown;
    if (is_long) {
      std::string name = w.substr(2);
      // Splits at the first '=' only, so "--x=a=b" gives the value "a=b", and "--x=" gives an
      // empty value that still counts as given.
      const auto eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      shown = "--" + name;
      option = Find(name);
      if (option == nullptr) unknown(shown, name);
    } else {
      // A short option is one letter and the rest of the word is its value, so "-ab" means -a with
      // "b", not two flags.
      shown = w.substr(0, 2);
      option = FindShort(w[1]);
      if (option == nullptr) unknown(shown, std::string(1, w[1]));
      // "-c3" and "-c=3": the value attached.
      if (w.size() > 2) value = w[2] == '=' ? w.substr(3) : w.substr(2);
    }
    if (option->value_name == nullptr) {
      if (value) throw UsageError(command_ + ": " + shown + " takes no value");
      flags_given_.insert(option->name);
      continue;
    }
    if (!value) {
      // The next word is the value, whatever it looks like ("--volts -4").
      if (i + 1 >= words.size()) {
        throw UsageError(command_ + ": " + shown + " needs a value (" + option->value_name + ")");
      }
      // Moving i on keeps the loop from reading the value again as a word of its own.
      value = words[++i];
    }
    // The container keeps several values under one name, so the earlier one has to be removed
    // before the new one goes in.
    if (!option->repeatable) options_.erase(option->name);  // the last one given counts
    options_.emplace(option->name, *value);
  }
}

const OptionSpec* Args::Find(const std::string& name) const {
  for (const OptionSpec* o : declared_) {
    if (name == o->name) return o;
  }
  return nullptr;
}

const OptionSpec* Args::FindShort(char name) const {
  for (const OptionSpec* o : declared_) {
    // A short_name of 0 means the option has no short form.
    if (o->short_name != 0 && o->short_name == name) return o;
  }
  return nullptr;
}

// Asking for an option the command never declared is a mistake in trbdaq.
void Args::CheckDeclared(const std::string& name) const {
  if (Find(name) == nullptr) {
    throw std::logic_error(command_ + " asks for undeclared option --" + name);
  }
}

const std::string& Args::Positional(std::size_t n, const char* what) const {
  if (n >= positional_.size()) {
    throw UsageError(command_ + ": missing " + what + " (trbdaq help " + command_ + ")");
  }
  return positional_[n];
}

bool Args::Flag(const std::string& name) const {
  CheckDeclared(name);
  return flags_given_.count(name) != 0;
}

std::optional<std::string> Args::Option(const std::string& name) const {
  CheckDeclared(name);
  const auto range = options_.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  // Equal names keep the order they were given in, so the last entry of the range is the latest
  // value.
  return std::prev(range.second)->second;
}

// Gives the values in command-line order, or an empty list if the option was not given.
std::vector<std::string> Args::Options(const std::string& name) const {
  CheckDeclared(name);
  std::vector<std::string> values;
  const auto range = options_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
  return values;
}

std::string Args::Require(const std::string& name) const {
  const auto value = Option(name);
  // Only a missing option fails; an empty value passes.
  if (!value) {
    throw UsageError(command_ + ": missing --" + name + " (trbdaq help " + command_ + ")");
  }
  return *value;
}

}  // namespace trbdaq
