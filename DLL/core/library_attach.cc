// The library entry: the system calls it when the library is loaded into a
// process (and on detach and thread events). On Linux a load-time
// constructor stands in for the system's call at process attach.

#include <windows.h>

#include "core/device_list.h"
#include "core/library_instance.h"

namespace qel {

HINSTANCE module_instance = nullptr;

namespace {
constexpr DWORD kProcessAttach = 1;
}  // namespace

}  // namespace qel

extern "C" QEL_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  qel::module_instance = instance;
  if (reason == qel::kProcessAttach) {
    // Open devices are never closed at detach; a fresh process starts with
    // no records.
    qel::DeviceList = nullptr;
  }
  return TRUE;
}

namespace {

// Any address inside this library identifies the module.
__attribute__((constructor)) void AttachToProcess() {
  static const char kModuleMarker = 0;
  DllMain(const_cast<char*>(&kModuleMarker), qel::kProcessAttach, nullptr);
}

}  // namespace
