// Command-line arguments: positional words and options ("--rate 10k",
// "--rate=10k", "-c 3", flags), read by name as the command needs them.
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

class Args {
 public:
  // `flags` are the options that take no value (e.g. "json", "diff").
  Args(const std::vector<std::string>& words, const std::set<std::string>& flags);

  const std::vector<std::string>& positional() const { return positional_; }
  // The n-th positional word; UsageError naming `what` when missing.
  const std::string& Positional(std::size_t n, const char* what) const;

  bool Flag(const std::string& name) const;
  std::optional<std::string> Option(const std::string& name) const;
  // All values of an option given several times.
  std::vector<std::string> Options(const std::string& name) const;
  std::string Require(const std::string& name) const;

  // Options given but never asked for: reported as unknown by the caller.
  std::vector<std::string> Unused() const;

 private:
  std::vector<std::string> positional_;
  std::multimap<std::string, std::string> options_;
  std::set<std::string> flags_given_;
  mutable std::set<std::string> used_;
};

}  // namespace trbdaq
