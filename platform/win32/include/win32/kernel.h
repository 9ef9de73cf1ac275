// Kernel services: handles, device files and control requests, overlapped
// I/O, events and waits, global memory, time, per-thread last error.
#pragma once

#include "win32/types.h"

struct OVERLAPPED {
  ULONG_PTR Internal;      // status of the operation (ERROR_IO_PENDING while running)
  ULONG_PTR InternalHigh;  // bytes transferred once complete
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;  // manual-reset event set when the operation completes (may be null)
};
using LPOVERLAPPED = OVERLAPPED*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// CreateFileA access, sharing, disposition and flags.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// Wait results.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

// GlobalAlloc flags.
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE 0x8000u

// Device control codes: CTL_CODE(device type, function, method, access).
#define METHOD_BUFFERED 0u
#define METHOD_IN_DIRECT 1u
#define METHOD_OUT_DIRECT 2u
#define METHOD_NEITHER 3u
#define FILE_ANY_ACCESS 0u
#define FILE_READ_ACCESS 1u
#define FILE_WRITE_ACCESS 2u
#define CTL_CODE(type, function, method, access) \
  (((DWORD)(type) << 16) | ((DWORD)(access) << 14) | ((DWORD)(function) << 2) | (DWORD)(method))

extern "C" {

// --- Last error, per thread -------------------------------------------------
WIN32_API DWORD WINAPI GetLastError();
WIN32_API void WINAPI SetLastError(DWORD error);

// --- Handles ------------------------------------------------------------------
// Closes an event or device handle. A device handle's outstanding overlapped
// operations complete with ERROR_OPERATION_ABORTED first; a completion the
// device makes after the close no longer touches the caller's OVERLAPPED or
// its event (the caller may free them once CloseHandle returns).
WIN32_API BOOL WINAPI CloseHandle(HANDLE handle);

// --- Device files -------------------------------------------------------------
// Names of the form "\\.\NAME" open a kernel device through the registered
// device provider (platform/kernel_device.h); no provider or an unknown NAME
// fails with ERROR_FILE_NOT_FOUND and returns INVALID_HANDLE_VALUE.
WIN32_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                    HANDLE template_file);
// Sends a control request. Without an overlapped block, or on a handle not
// opened FILE_FLAG_OVERLAPPED, it completes in the call. With one on an
// overlapped handle the block's event is reset and Internal set to
// ERROR_IO_PENDING at issue; the device may leave the request running (FALSE,
// last error ERROR_IO_PENDING) and at completion Internal and InternalHigh
// receive the status and byte count and the event is set. A request the
// device finishes in the call completes the block the same way (its event
// is set only on success). In/out buffers null with a non-zero size:
// ERROR_NOACCESS.
WIN32_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size,
                                      LPVOID out, DWORD out_size, LPDWORD returned,
                                      LPOVERLAPPED overlapped);
// Reads from a device, synchronously or overlapped as DeviceIoControl.
WIN32_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                               LPOVERLAPPED overlapped);
// Result of an overlapped operation; with wait TRUE blocks until it completes
// (through the time source), with FALSE fails with ERROR_IO_INCOMPLETE while
// it runs. A device handle is also waitable, as on the system: reset when an
// overlapped operation is issued on it, set when one completes.
WIN32_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                          BOOL wait);
// Cancels the calling process's outstanding operations on the handle.
WIN32_API BOOL WINAPI CancelIo(HANDLE file);

// --- Events and waits -----------------------------------------------------------
// A named event that already exists is opened instead (last error
// ERROR_ALREADY_EXISTS); its reset kind and state are kept.
WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset,
                                     BOOL initial_state, LPCSTR name);
// Opens an existing named event; an absent name fails with ERROR_FILE_NOT_FOUND.
WIN32_API HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
WIN32_API BOOL WINAPI SetEvent(HANDLE event);
WIN32_API BOOL WINAPI ResetEvent(HANDLE event);
WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// wait_all FALSE: returns WAIT_OBJECT_0 + i for the lowest signalled index i
// (an auto-reset event is reset by being returned), WAIT_TIMEOUT, or
// WAIT_FAILED (bad handle, count 0 or above 64; last error set). wait_all
// TRUE: WAIT_OBJECT_0 once all are signalled at the same moment. Every wait
// runs through the time source (platform/time_source.h), so a virtual clock
// drives its time-out.
WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                              DWORD milliseconds);
#define EVENT_ALL_ACCESS 0x1F0003u
#define EVENT_MODIFY_STATE 0x0002u
#define SYNCHRONIZE 0x00100000u

// --- Global memory --------------------------------------------------------------
// Handles are small numbers that fit 32 bits on every build, so they can be
// carried in 32-bit record fields.
WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns the block's address and raises its lock count (fixed blocks: the
// count stays 0). Null for an invalid handle.
WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL mem);
// Lowers the lock count; FALSE (last error NO_ERROR) once it reaches 0,
// FALSE with ERROR_NOT_LOCKED when it was 0 already. Fixed blocks: TRUE.
WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL mem);
// Null on success, the handle on failure.
WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
WIN32_API SIZE_T WINAPI GlobalSize(HGLOBAL mem);
// The handle of a block given its locked address; null when none.
WIN32_API HGLOBAL WINAPI GlobalHandle(LPCVOID address);
// The block's lock count in the low byte (GMEM_LOCKCOUNT);
// GMEM_INVALID_HANDLE for an invalid handle.
WIN32_API UINT WINAPI GlobalFlags(HGLOBAL mem);

// --- Time -------------------------------------------------------------------------
// Milliseconds since the machine started (the simulated machine's clock when
// one is installed, see platform/time_source.h).
WIN32_API DWORD WINAPI GetTickCount();
WIN32_API void WINAPI Sleep(DWORD milliseconds);

// --- Debugging ----------------------------------------------------------------------
// Text for a debugger: kept in a buffer readable through platform/debug_output.h
// and, when TRB_DEBUG_OUTPUT is set in the environment, written to stderr.
WIN32_API void WINAPI OutputDebugStringA(LPCSTR text);

}  // extern "C"
