// Where HKEY_LOCAL_MACHINE is kept: a hive file in the registry export text
// format ("Windows Registry Editor Version 5.00"), readable, diffable and
// importable by administrators.
//
// The path is, in order: the one set by SetRegistryHivePath; the environment
// variable TRB_HIVE; $XDG_STATE_HOME/trb/HKLM.reg; ~/.local/state/trb/HKLM.reg.
// The driver library itself reads no environment variable: this layer does.
#pragma once

#include <string>

#include "win32/types.h"

namespace platform {

inline constexpr const char* kHiveEnvironmentVariable = "TRB_HIVE";

// Sets the hive file for this process (empty: back to the default rules).
WIN32_API void SetRegistryHivePath(const std::string& path);
WIN32_API std::string RegistryHivePath();

}  // namespace platform
