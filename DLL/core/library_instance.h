// The library's module instance, kept for the dialogs' templates.
#pragma once

#include <windows.h>

namespace qel {

extern HINSTANCE module_instance;

}  // namespace qel
