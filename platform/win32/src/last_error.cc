// The calling thread's last error, as every failing call of this layer
// leaves it.
#include "win32/kernel.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

extern "C" {

WIN32_API DWORD WINAPI GetLastError() { return last_error; }
WIN32_API void WINAPI SetLastError(DWORD error) { last_error = error; }

}  // extern "C"
