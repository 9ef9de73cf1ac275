// The registry, HKEY_LOCAL_MACHINE only, kept in a hive file in the registry
// export text format (see platform/registry_hive.h for where it lives).
#pragma once

#include "win32/kernel.h"  // SECURITY_ATTRIBUTES
#include "win32/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

// Access rights.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define DELETE 0x00010000u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

// RegCreateKeyExA options and dispositions.
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

extern "C" {

// Each returns ERROR_SUCCESS or a system error number. Key paths are
// case-insensitive and separated by backslashes. Keys other than
// HKEY_LOCAL_MACHINE and its subkeys fail with ERROR_INVALID_HANDLE. A hive
// file that cannot be parsed fails every call with ERROR_BADDB (the file is
// left as it is); a write that cannot be completed fails with
// ERROR_CANTWRITE and changes nothing.
//
// A handle keeps the rights it was opened with, as on the system: querying
// needs KEY_QUERY_VALUE, setting and deleting values KEY_SET_VALUE,
// enumerating KEY_ENUMERATE_SUB_KEYS, creating a subkey KEY_CREATE_SUB_KEY on
// the parent (ERROR_ACCESS_DENIED otherwise). Calls on a handle whose key was
// deleted (by this or another process) fail with ERROR_KEY_DELETED. Names
// hold no control characters (ERROR_BAD_PATHNAME for keys,
// ERROR_INVALID_PARAMETER for values). Keys nest at most 512 levels below
// HKEY_LOCAL_MACHINE; a deeper path fails with ERROR_BAD_PATHNAME. Without a
// private place for the hive (see platform/registry_hive.h) every call fails
// with ERROR_PATH_NOT_FOUND; a hive path that is not a regular file, or that
// cannot be read, fails them with ERROR_CANTREAD.
WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam,
                                       PHKEY result);
WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR klass,
                                         DWORD options, REGSAM sam, LPSECURITY_ATTRIBUTES security,
                                         PHKEY result, LPDWORD disposition);
// data null: only type and size are reported. *size smaller than the value:
// ERROR_MORE_DATA with *size set to the value's length.
WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                          LPBYTE data, LPDWORD size);
// The data is stored as given, byte for byte (string values keep whatever
// follows their terminator within the given size).
WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                        const BYTE* data, DWORD size);
// Subkeys in name order (case-insensitive); ERROR_NO_MORE_ITEMS past the
// last, ERROR_MORE_DATA when *name_size cannot hold the name and its
// terminator. Write times are not kept (a zero FILETIME).
WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                                       LPDWORD reserved, LPSTR klass, LPDWORD class_size,
                                       void* last_write_time);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise); the
// rights of `key` do not matter.
WIN32_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subkey);
WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name);
WIN32_API LSTATUS WINAPI RegCloseKey(HKEY key);

// The same within a transaction (win32/ktm.h): the key handle belongs to
// `transaction`, and so does every change made through it. `extended` must
// be null. ERROR_INVALID_HANDLE when `transaction` is not one,
// ERROR_TRANSACTION_NOT_ACTIVE once it was committed or rolled back (then
// also for calls on its key handles).
WIN32_API LSTATUS WINAPI RegOpenKeyTransactedA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam,
                                               PHKEY result, HANDLE transaction, PVOID extended);
WIN32_API LSTATUS WINAPI RegCreateKeyTransactedA(HKEY key, LPCSTR subkey, DWORD reserved,
                                                 LPSTR klass, DWORD options, REGSAM sam,
                                                 LPSECURITY_ATTRIBUTES security, PHKEY result,
                                                 LPDWORD disposition, HANDLE transaction,
                                                 PVOID extended);
WIN32_API LSTATUS WINAPI RegDeleteKeyTransactedA(HKEY key, LPCSTR subkey, REGSAM sam,
                                                 DWORD reserved, HANDLE transaction,
                                                 PVOID extended);

}  // extern "C"
