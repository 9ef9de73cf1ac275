// trbdaq's help, written from the command table (command.h): the overview,
// one command's help, and all of it as JSON for generating a manual page
// and shell completion.
#pragma once

#include <iosfwd>

namespace trbdaq {

struct Command;

void PrintOverview(std::ostream& out);
void PrintCommandHelp(std::ostream& out, const Command& command);
void PrintHelpJson(std::ostream& out);
const char* Version();

}  // namespace trbdaq
