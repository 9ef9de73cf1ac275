// Where HKEY_LOCAL_MACHINE is kept: a hive file in the registry export text
// format ("Windows Registry Editor Version 5.00"), readable, diffable and
// importable by administrators.
//
// The path is, in order: the one set by SetRegistryHivePath; the environment
// variable TRB_HIVE; $XDG_STATE_HOME/trb/HKLM.reg; ~/.local/state/trb/HKLM.reg.
// The driver library itself reads no environment variable: this layer does.
// Missing folders are created; a missing file is an empty registry.
//
// The file format (see the registry export format of the system's tools):
// the header line "Windows Registry Editor Version 5.00", then one
// "[HKEY_LOCAL_MACHINE\...]" section per key, parents first, subkeys in
// name order, each followed by its values:
//   "Name"="text"          REG_SZ that is exactly text plus its terminator
//   "Name"=dword:0000012c  REG_DWORD of 4 bytes
//   "Name"=hex:01,02       REG_BINARY
//   "Name"=hex(2):25,00    REG_EXPAND_SZ, and REG_SZ that is not plain text
//                          (hex(1)), each byte as a UTF-16LE unit
//   @=...                  the default value
// Long hex lines continue with ",\" and two spaces, as the tools write them.
// Every value reads back byte for byte as it was set. Writers hold an
// exclusive flock on "<hive>.lock" and replace the file atomically (write
// "<hive>.tmp", sync, rename, sync the folder); every call sees the changes
// other processes committed before it. TRB_HIVE_FSYNC=0 in the environment
// skips the syncs (test runs: writes stay all-or-nothing, only durability
// across a power failure is lost).
#pragma once

#include <cstddef>
#include <string>

#include "win32/types.h"

namespace platform {

inline constexpr const char* kHiveEnvironmentVariable = "TRB_HIVE";

// Sets the hive file for this process (empty: back to the default rules).
// Open keys stay open and name the same paths in the new hive.
WIN32_API void SetRegistryHivePath(const std::string& path);
// The hive file in use now, by the rules above.
WIN32_API std::string RegistryHivePath();

// What is wrong with the hive file, "" when nothing: for a file that cannot
// be parsed, "<path>: line <n>: <problem>" (every registry call then fails
// with ERROR_BADDB and the file is left untouched until someone repairs it),
// or why it cannot be read (calls fail with ERROR_CANTREAD). The parse error
// is also written to the debug output (platform/debug_output.h) once.
WIN32_API std::string RegistryHiveError();

namespace testing {

// The next write of the hive stops after `bytes` bytes of its temporary
// file, as if the process had died there: the registry call fails with
// ERROR_CANTWRITE and the hive file keeps its previous content.
WIN32_API void FailNextHiveWriteAfter(std::size_t bytes);

}  // namespace testing
}  // namespace platform
