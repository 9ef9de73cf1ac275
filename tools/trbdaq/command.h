// The subcommands of trbdaq and what they share.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "args.h"
#include "output.h"
#include "qeltrbs.h"
#include "qeltrbs_features.h"
#include "session.h"

namespace trbdaq {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDriverError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Set by SIGINT and SIGTERM; long-running commands stop at the next sample
// and every wait ends within a slice (wait.h).
extern std::atomic<bool> g_interrupted;

struct Context {
  Output& out;
  std::ostream& err;
  Session& session;
  bool progress;  // stderr is a terminal: progress may be shown there
  // The scripts being run, outermost first (`run` refuses to enter one of
  // them again).
  std::vector<std::string>* scripts = nullptr;
  ScriptTag* script_tag = nullptr;
};

// A command: its forms ("read N -c CH [-g GAIN] ..."), one line of summary,
// its arguments and options, and what runs it. The table of commands is the
// source of `trbdaq help`, of each command's help and of `trbdaq --json
// help` (from which a manual page and shell completion are generated).
struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  ArgsSpec args;
  int (*run)(Context&, const Args&);
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
// Options every command takes (--json, --csv, --help).
const std::vector<OptionSpec>& CommonOptions();
// Options before the command (--hive, --scenario, ...).
const std::vector<OptionSpec>& GlobalOptions();

// Runs one command line (the words after the global options).
int RunCommandLine(const std::vector<std::string>& words, Context& parent, Format format);

// A device opened for one command (the session keeps it open).
class OpenDevice {
 public:
  OpenDevice(Context& context, std::uint32_t device_number);
  // The session closes its devices when it ends.
  ~OpenDevice() = default;
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  bool ok() const { return result_ == 0; }
  std::uint32_t result() const { return result_; }
  DeviceHandle handle() const { return handle_; }
  std::uint32_t number() const { return number_; }
  std::uint32_t board_id() const;
  // The card's feature descriptor (zero when it cannot be had).
  DeviceFeatures features() const;
  // The analog inputs the card is set for (its descriptor's differential or
  // single-ended count, as configured); 0 without analog input.
  std::uint16_t analog_inputs() const;

 private:
  DeviceHandle handle_ = 0;
  std::uint32_t result_ = 0;
  std::uint32_t number_;
};

// A result in the library's words ("device 0: invalid channel (7): ...").
std::string ResultText(std::uint32_t result);
// Reports a failed library call on stderr (with `hint`, advice of trbdaq's
// own, after it) and gives the exit code.
int Fail(Context& context, std::uint32_t result, const std::string& hint = "");
// The device number of the first positional word.
std::uint32_t DeviceNumberArg(const Args& args);
// The ISO 8601 time of now on the session's clock, for rows.
std::string Now(const Context& context);

}  // namespace trbdaq
