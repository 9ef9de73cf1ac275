// Assertions of the configuration dialogs: a violated precondition is
// reported to the debugger output and in an Abort/Retry/Ignore box; Abort
// ends the process, Retry and Ignore continue after the check.
#pragma once

namespace qel {

// Reports that `expression` failed on `line` of the configuration dialogs.
void ReportConfigAssertion(int line, const char* expression);

}  // namespace qel

#define CONFIG_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::qel::ReportConfigAssertion(__LINE__, #expression))
