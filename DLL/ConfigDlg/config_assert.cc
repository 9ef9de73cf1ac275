// The assertion report of the configuration dialogs.
#include "ConfigDlg/config_assert.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace qel {
namespace {

// The program and source names the report shows.
constexpr const char* kProgram = "Driver";
constexpr const char* kSourceFile = "ConfigDlg";
// Exit status of a process ended from the report, as the C runtime's abort.
constexpr int kAbortExitCode = 3;

}  // namespace

void ReportConfigAssertion(int line, const char* expression) {
  char text[512];
  std::snprintf(text, sizeof(text), "Assertion failed in %s on line %d: %s.\n", kSourceFile, line,
                expression);
  OutputDebugStringA(text);
  std::snprintf(text, sizeof(text),
                "Assertion failed in %s\nin %s on line %d:\n\n%s\n\n(Press Retry to break into "
                "the debugger.)",
                kProgram, kSourceFile, line, expression);
  const int answer =
      MessageBoxA(nullptr, text, "Assertion Failed!", MB_ABORTRETRYIGNORE | MB_TASKMODAL);
  if (answer == IDABORT) std::_Exit(kAbortExitCode);
  // Retry would break into a debugger; without one both continue.
}

}  // namespace qel
