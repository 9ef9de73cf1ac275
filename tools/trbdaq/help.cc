/*
 * Writes trbdaq's help as text or as one JSON object, both read from the command and option
 * tables, so a new table entry shows up in each without a change here. The text and JSON forms
 * share the constant notes on values, formats and exit codes. RunHelpCommand chooses by the first
 * positional argument and, without one, by the output format; main calls the same printers for
 * --help.
 */
#include "help.h"

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>

#include "command.h"

#ifndef TRBDAQ_VERSION
// Used when the build does not define a version, so the code compiles without one.
#define TRBDAQ_VERSION "0"
#endif

namespace trbdaq {

namespace {

constexpr const char* kNumbers =
    "Values take their units: volts 2.5 or 500mV, currents 12 or 12mA, rates 10k or 10kHz,\n"
    "times 1.5 or 250ms or 2min; counts 10k; addresses 0x300. Each is checked against its "
    "range.\n";
constexpr const char* kFormats =
    "Output: a table for people; --json writes JSON Lines (one object per result or row),\n"
    "--csv a header and one line per result or row. Rows carry \"time\" (ISO 8601). In a run\n"
    "script JSON lines start with the script's \"line\"; CSV is one table of\n"
    "line,command,row,field,value.\n";
constexpr const char* kExitCodes =
    "Exit codes: 0 success, 1 the driver refused or failed, 2 usage error, 130 interrupted\n"
    "(SIGINT or SIGTERM; what was measured so far is written).\n";

// A missing short name becomes four spaces, as wide as "-h, ", so the long names line up in a
// list.
std::string OptionLabel(const OptionSpec& o) {
  std::string label = o.short_name != 0 ? std::string("-") + o.short_name + ", " : "    ";
  label += std::string("--") + o.name;
  if (o.value_name != nullptr) label += std::string(" ") + o.value_name;
  return label;
}

// Two passes, since the widest label must be known before the first line is printed. With a widest
// label of 14 characters each help text starts after 18: 2 of indent, 14 of label and 2 of gap.
void PrintOptions(std::ostream& out, const std::vector<OptionSpec>& options) {
  std::size_t width = 0;
  for (const OptionSpec& o : options) width = std::max(width, OptionLabel(o).size());
  for (const OptionSpec& o : options) {
    std::string label = OptionLabel(o);
    label.resize(width + 2, ' ');
    out << "  " << label << o.help << (o.repeatable ? " (may be repeated)" : "") << "\n";
  }
}

Json OptionsJson(const std::vector<OptionSpec>& options) {
  // Starts as an array, so that a command without options gives [] rather than null.
  Json list = Json::array();
  for (const OptionSpec& o : options) {
    Json option;
    option["name"] = o.name;
    // The char is made a string first, since a bare char would become a JSON number. Without a
    // short name the key stays, with null, so each option has the same keys.
    option["short"] = o.short_name != 0 ? Json(std::string(1, o.short_name)) : Json();
    option["value"] = o.value_name != nullptr ? Json(o.value_name) : Json();
    option["help"] = o.help;
    option["repeatable"] = o.repeatable;
    list.push_back(option);
  }
  return list;
}

}  // namespace

const char* Version() { return TRBDAQ_VERSION; }

void PrintOverview(std::ostream& out) {
  out << "usage: trbdaq [GLOBAL OPTIONS] COMMAND [ARGUMENTS] [OPTIONS]\n\n"
         "Configure, measure and drive TRB data-acquisition cards.\n\nCommands:\n";
  for (const Command& c : Commands()) {
    std::string name = c.name;
    // Pads to ten characters; a longer name would be cut, and one of exactly ten would touch its
    // summary.
    name.resize(10, ' ');
    out << "  " << name << c.summary << "\n";
  }
  out << "\nGlobal options (before the command):\n";
  PrintOptions(out, GlobalOptions());
  out << "\n"
      << kNumbers << "\n"
      << kFormats << "\n"
      << kExitCodes
      << "\ntrbdaq help COMMAND (or trbdaq COMMAND --help) shows a command's options.\n";
}

void PrintCommandHelp(std::ostream& out, const Command& command) {
  out << "usage: trbdaq " << command.usage << "\n\n" << command.summary << "\n";
  if (!command.args.options.empty()) {
    out << "\nOptions:\n";
    PrintOptions(out, command.args.options);
  }
  out << "\nCommon options:\n";
  PrintOptions(out, CommonOptions());
}

void PrintHelpJson(std::ostream& out) {
  Json help;
  help["program"] = "trbdaq";
  help["version"] = Version();
  help["summary"] = "Configure, measure and drive TRB data-acquisition cards.";
  help["global_options"] = OptionsJson(GlobalOptions());
  help["common_options"] = OptionsJson(CommonOptions());
  Json commands = Json::array();
  for (const Command& c : Commands()) {
    Json command;
    command["name"] = c.name;
    command["usage"] = c.usage;
    command["summary"] = c.summary;
    command["arguments"] = c.args.positionals;
    command["options"] = OptionsJson(c.args.options);
    commands.push_back(command);
  }
  help["commands"] = commands;
  help["notes"] = {kNumbers, kFormats, kExitCodes};
  out << help.dump() << "\n";
}

int RunHelpCommand(Context& context, const Args& args) {
  // The help goes straight to std::cout, past the Output's buffer, so what is buffered must be
  // written first to keep the order.
  context.out.Flush();
  std::ostream& out = std::cout;
  if (args.positional().empty()) {
    if (context.out.format() == Format::kJson) {
      PrintHelpJson(out);
    } else {
      PrintOverview(out);
    }
    return kExitOk;
  }
  const std::string& name = args.positional()[0];
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    std::vector<std::string> names;
    for (const Command& c : Commands()) names.push_back(c.name);
    throw UsageError("help: unknown command \"" + name + "\"" + Args::Suggest(name, names, ""));
  }
  PrintCommandHelp(out, *command);
  return kExitOk;
}

}  // namespace trbdaq
