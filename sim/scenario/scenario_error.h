// How scenario problems are reported: the path of the offending field, with
// the JSON names ("cards[1].signals[3].type"), and what was expected there.
// Parsing, validation and building return these as values; nothing throws
// out of the scenario API.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sim {

struct ScenarioError {
  ScenarioError() = default;
  ScenarioError(std::string path, std::string message, std::string file = {})
      : path(std::move(path)), message(std::move(message)), file(std::move(file)) {}

  std::string path;     // empty for the file as a whole
  std::string message;  // e.g. "expected one of dc, sine, square, ..."
  std::string file;     // the scenario file, when the scenario came from one

  // "file: path: message", leaving out what is empty.
  std::string ToString() const {
    std::string text = file.empty() ? "" : file + ": ";
    if (!path.empty()) text += path + ": ";
    return text + message;
  }
};

// A value or the error that prevented it.
template <typename T>
class ScenarioResult {
 public:
  // Implicit, so that a function returns its value or its error as it is.
  ScenarioResult(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ScenarioResult(ScenarioError error)                    // NOLINT(google-explicit-constructor)
      : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Preconditions: ok() for value(), !ok() for error().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const ScenarioError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ScenarioError> state_;
};

}  // namespace sim
