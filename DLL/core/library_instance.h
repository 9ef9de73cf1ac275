// The library's module instance, kept for the dialogs' templates.
#pragma once

#include <windows.h>

namespace qel {

extern HINSTANCE ModuleInstance;

}  // namespace qel
