// trbdaq: configure, measure and drive TRB cards from the command line.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "help.h"
#include "interrupts.h"
#include "platform/registry_hive.h"
#include "sim/cards/undecoded_write_log.h"

namespace trbdaq {

std::string Now(const Context& context) {
  return context.session.Timestamp(context.session.Seconds());
}

// Runs one command line, words[0] being the command; an empty list makes at() throw. `format` is
// the default, which the command's own --json or --csv replaces (--csv wins if both are given). An
// unknown command throws UsageError rather than returning a code.
int RunCommandLine(const std::vector<std::string>& words, Context& parent, Format format) {
  const std::string& name = words.at(0);
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    std::vector<std::string> names;
    for (const Command& c : Commands()) names.push_back(c.name);
    throw UsageError("unknown command \"" + name + "\"" + Args::Suggest(name, names, "") +
                     " (trbdaq help)");
  }
  const Args args(name, std::vector<std::string>(words.begin() + 1, words.end()), command->args,
                  CommonOptions());
  // The parent's buffered rows must reach std::cout before this command writes to the same stream,
  // or they would come out after it.
  parent.out.Flush();
  // Comes before the hive check, so a command's help can be read even when the hive is unusable.
  if (args.Flag("help")) {
    PrintCommandHelp(std::cout, *command);
    return kExitOk;
  }
  // A hive that cannot be used fails every command with its reason (file,
  // line and what is wrong), rather than looking like an empty registry.
  if (const std::string problem = platform::RegistryHiveError(); !problem.empty()) {
    parent.err << "trbdaq: " << problem << "\n";
    return kExitDriverError;
  }
  if (args.Flag("json")) format = Format::kJson;
  if (args.Flag("csv")) format = Format::kCsv;
  // Set before the command runs, since each CSV line in a script names its command. The tag is
  // shared, so the next script line overwrites it.
  if (parent.script_tag != nullptr) parent.script_tag->command = name;
  Context* context_ptr = &parent;
  // The clock goes through the parent, because the command's own context needs this Output and is
  // made after it. Both contexts hold the same session.
  Output output(
      format, std::cout, [context_ptr] { return Now(*context_ptr); }, parent.script_tag);
  Context context{output,          parent.err,     parent.session,
                  parent.progress, parent.scripts, parent.script_tag};
  const int code = command->run(context, args);
  // Writes the rows before the code is returned; if run throws, the Output's destructor writes
  // them instead.
  output.Flush();
  return code;
}

namespace {

// Reads the global options, opens the session and runs the remaining words as one command.
// --version, --help and an empty command line return before a Session is made.
int Main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  SessionOptions session_options;
  Format format = Format::kTable;

  // Global options come before the command.
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty() || w[0] != '-') break;
    // Takes the dashes off: "--json" becomes "json" and "-h" becomes "help". Another single-dash
    // word keeps its dash, so it cannot match a name written without one.
    std::string name = w == "-h" ? "help" : w.compare(0, 2, "--") == 0 ? w.substr(2) : w;
    std::optional<std::string> value;
    // Splits at the first "=", so "--hive=a=b" gives the value "a=b".
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : GlobalOptions()) {
      if (name == o.name) option = &o;
    }
    if (option == nullptr) {
      std::vector<std::string> names;
      for (const OptionSpec& o : GlobalOptions()) names.push_back(o.name);
      for (const Command& c : Commands()) names.push_back(c.name);
      throw UsageError("unknown option " + w + Args::Suggest(name, names, "--") +
                       " (trbdaq --help)");
    }
    if (option->value_name != nullptr && !value) {
      if (i + 1 >= words.size()) {
        throw UsageError(w + " needs a value (" + option->value_name + ")");
      }
      // Takes the next word whatever it looks like, even one starting with a dash, and moves i
      // past it.
      value = words[++i];
    }
    if (option->value_name == nullptr && value) throw UsageError(w + " takes no value");
    if (name == "hive") {
      session_options.hive = *value;
    } else if (name == "scenario") {
      session_options.scenario = *value;
    } else if (name == "virtual") {
      session_options.virtual_time = true;
    } else if (name == "real-time") {
      // A machine of this run's own that follows the wall clock.
      session_options.virtual_time = false;
      session_options.private_machine = true;
    } else if (name == "private") {
      session_options.private_machine = true;
    } else if (name == "json") {
      format = Format::kJson;
    } else if (name == "csv") {
      format = Format::kCsv;
    } else if (name == "version") {
      std::cout << "trbdaq " << Version() << "\n";
      return kExitOk;
    } else if (name == "help") {
      // Options take effect in order: "--json --help" gives JSON, "--help --json" gives text, as
      // this returns at once.
      if (format == Format::kJson) {
        PrintHelpJson(std::cout);
      } else {
        PrintOverview(std::cout);
      }
      return kExitOk;
    }
  }
  if (i >= words.size()) {
    PrintOverview(std::cerr);
    return kExitUsage;
  }
  Session session(session_options);
  Output top(format, std::cout, nullptr);
  std::vector<std::string> scripts;
  Context context{top, std::cerr, session, isatty(STDERR_FILENO) != 0, &scripts, nullptr};
  return RunCommandLine(std::vector<std::string>(words.begin() + static_cast<long>(i), words.end()),
                        context, format);
}

}  // namespace
}  // namespace trbdaq

int main(int argc, char** argv) {
  trbdaq::WatchInterrupts();
  // Has to come before the first output to have a defined effect. std::cout may then hold text
  // back on its own, hence the explicit flushes below.
  std::ios::sync_with_stdio(false);
  // The simulated cards' notes on registers they do not decode are for
  // developers (TRB_SIM_LOG=1 shows them).
  const char* sim_log = std::getenv("TRB_SIM_LOG");
  sim::UndecodedWriteLog::SetEnabled(sim_log != nullptr && *sim_log != '\0' && *sim_log != '0');
  int code = trbdaq::kExitDriverError;
  try {
    code = trbdaq::Main(argc, argv);
  } catch (const trbdaq::UsageError& e) {
    // Results written so far go out before the message, so they stand in order when both streams
    // share a terminal.
    std::cout.flush();
    std::cerr << "trbdaq: " << e.what() << "\n";
    code = trbdaq::kExitUsage;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "trbdaq: " << e.what() << "\n";
    code = trbdaq::kExitDriverError;
  }
  std::cout.flush();
  return code;
}
