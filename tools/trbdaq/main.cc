// trbdaq: configure, measure and drive TRB cards from the command line.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "sim/cards/undecoded_write_log.h"
#include "units.h"

namespace trbdaq {
namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: trbdaq [--hive FILE] [--scenario FILE] [--virtual|--real-time] [--json|--csv] "
         "COMMAND ...\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    std::string usage = c.usage;
    out << "  " << usage << "\n      " << c.summary << "\n";
  }
  out << "  run FILE|-\n      run one command per line on one simulated machine\n";
  out << "\nNumbers take unit suffixes: 10k, 2.5M, 250ms, 1.5s, 2kHz, 0x300.\n"
         "Global options:\n"
         "  --hive FILE       registry hive (default: $TRB_HIVE, else "
         "~/.local/state/trb/HKLM.reg)\n"
         "  --scenario FILE   the simulated machine's scenario (JSON, see sim/README.md)\n"
         "  --real-time       the simulated machine follows the wall clock (the default)\n"
         "  --virtual         the simulated machine runs in virtual time: deterministic,\n"
         "                    waits take no wall-clock time\n"
         "  --json, --csv     machine-readable output\n"
         "Exit codes: 0 success, 1 the driver refused or failed, 2 usage error, 130 interrupted.\n";
}

void OnInterrupt(int) { g_interrupted = true; }

// Runs one command line (the words after the global options) on `session`.
int RunCommand(const std::vector<std::string>& words, Session& session, Format format);

// trbdaq run FILE|-: one command per line, on one simulated machine, so that
// what one command sets (an output, a port) is there for the next.
int RunScript(const std::string& path, Session& session, Format format) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) throw UsageError("run: cannot read " + path);
    in = &file;
  }
  std::string line;
  int line_number = 0;
  while (std::getline(*in, line)) {
    ++line_number;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) continue;
    if (words[0] == "trbdaq") words.erase(words.begin());
    if (words.empty()) continue;
    if (format == Format::kTable) std::cout << "\n$ trbdaq";
    if (format == Format::kTable) {
      for (const auto& w : words) std::cout << " " << w;
      std::cout << "\n";
    }
    int code = kExitOk;
    try {
      code = RunCommand(words, session, format);
    } catch (const UsageError& e) {
      std::cerr << "trbdaq: " << path << ":" << line_number << ": " << e.what() << "\n";
      code = kExitUsage;
    }
    if (code != kExitOk) return code;
    if (g_interrupted) return kExitInterrupted;
  }
  return kExitOk;
}

int RunCommand(const std::vector<std::string>& words, Session& session, Format format) {
  const std::string& name = words.at(0);
  if (name == "run") {
    if (words.size() < 2) throw UsageError("run: give a file of commands, or - for standard input");
    return RunScript(words[1], session, format);
  }
  const Command* command = nullptr;
  for (const Command& c : Commands()) {
    if (name == c.name) command = &c;
  }
  if (command == nullptr) throw UsageError("unknown command \"" + name + "\" (trbdaq --help)");

  std::set<std::string> flags = command->flags;
  flags.insert({"json", "csv", "help"});
  Args args(std::vector<std::string>(words.begin() + 1, words.end()), flags);
  if (args.Flag("help")) {
    std::cout << "usage: trbdaq " << command->usage << "\n  " << command->summary << "\n";
    return kExitOk;
  }
  if (args.Flag("json")) format = Format::kJson;
  if (args.Flag("csv")) format = Format::kCsv;
  Output output(format, std::cout);
  Context context{output, std::cerr, session, isatty(STDERR_FILENO) != 0};
  const int code = command->run(context, args);
  const auto unused = args.Unused();
  if (!unused.empty()) {
    std::cerr << "trbdaq: warning: option " << unused.front() << " is not used by " << name << "\n";
  }
  return code;
}

int Main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  SessionOptions session_options;
  Format format = Format::kTable;

  // Global options come before the command.
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&](const char* name) {
      if (i + 1 >= words.size()) throw UsageError(std::string("option ") + name + " needs a value");
      return words[++i];
    };
    if (w == "--hive") {
      session_options.hive = value("--hive");
    } else if (w == "--scenario") {
      session_options.scenario = value("--scenario");
    } else if (w == "--virtual") {
      session_options.virtual_time = true;
    } else if (w == "--real-time") {
      session_options.virtual_time = false;
    } else if (w == "--json") {
      format = Format::kJson;
    } else if (w == "--csv") {
      format = Format::kCsv;
    } else if (w == "--help" || w == "-h" || w == "help") {
      PrintUsage(std::cout);
      return kExitOk;
    } else {
      break;
    }
  }
  if (i >= words.size()) {
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  Session session(session_options);
  return RunCommand(std::vector<std::string>(words.begin() + static_cast<long>(i), words.end()),
                    session, format);
}

}  // namespace
}  // namespace trbdaq

int main(int argc, char** argv) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = trbdaq::OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The simulated cards' notes on registers they do not decode are for
  // developers (TRB_SIM_LOG=1 shows them).
  const char* sim_log = std::getenv("TRB_SIM_LOG");
  sim::UndecodedWriteLog::SetEnabled(sim_log != nullptr && *sim_log != '\0' && *sim_log != '0');
  try {
    return trbdaq::Main(argc, argv);
  } catch (const trbdaq::UsageError& e) {
    std::cerr << "trbdaq: " << e.what() << "\n";
    return trbdaq::kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "trbdaq: " << e.what() << "\n";
    return trbdaq::kExitDriverError;
  }
}
