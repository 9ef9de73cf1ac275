// The Win32 services the TRB driver library uses, with their Win32 names,
// types and semantics. On Windows these come from the system; here they are
// provided by libtrbwin32 (platform/win32), so the library's sources read as,
// and could build as, the Windows original.
#pragma once

#include "win32/types.h"
#include "win32/kernel.h"
#include "win32/registry.h"
#include "win32/user.h"
