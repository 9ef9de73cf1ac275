// Command-line arguments, read against a command's declared options: long
// options ("--rate 10k", "--rate=10k"), short ones ("-c 3", "-c3"), flags,
// and positional words. An option the command does not declare, or a word
// beyond its positional arguments, is a usage error that suggests the
// nearest declared name.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace trbdaq {

// A mistake in the command line; the message says what and where.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command: its long name, an optional one-letter name, the
// name of its value (null for a flag) and one line of help.
struct OptionSpec {
  const char* name;        // "rate"
  char short_name;         // 'r', or 0
  const char* value_name;  // "HZ"; nullptr: a flag
  const char* help;
  bool repeatable = false;  // may be given more than once (each value is kept)
};

// What a command takes: its positional arguments (by name, in order; the
// last may be optional) and its options.
struct ArgsSpec {
  std::vector<const char*> positionals;  // "N", "read|write", ...
  std::vector<OptionSpec> options;
};

class Args {
 public:
  // Reads `words` against `spec` plus `common` (options every command
  // takes, such as --json). Throws UsageError for an unknown option, a
  // missing value, or a stray word; `command` names the command in messages.
  Args(const std::string& command, const std::vector<std::string>& words, const ArgsSpec& spec,
       const std::vector<OptionSpec>& common);

  const std::vector<std::string>& positional() const { return positional_; }
  // The n-th positional word; UsageError naming `what` when missing.
  const std::string& Positional(std::size_t n, const char* what) const;

  bool Flag(const std::string& name) const;
  std::optional<std::string> Option(const std::string& name) const;
  // All values of a repeatable option.
  std::vector<std::string> Options(const std::string& name) const;
  std::string Require(const std::string& name) const;

  // "did you mean --gain?" for a mistyped name among `names`; empty if none
  // is close.
  static std::string Suggest(const std::string& typed, const std::vector<std::string>& names,
                             const std::string& prefix);

 private:
  const OptionSpec* Find(const std::string& name) const;
  const OptionSpec* FindShort(char name) const;
  void CheckDeclared(const std::string& name) const;

  std::string command_;
  std::vector<const OptionSpec*> declared_;
  std::vector<std::string> positional_;
  std::multimap<std::string, std::string> options_;
  std::set<std::string> flags_given_;
};

}  // namespace trbdaq
