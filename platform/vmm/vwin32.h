// Win32 events as ring-0 code sees them (the VWIN32 services), and how a Win32
// client hands its events to a driver.
//
// A ring-0 event handle is an entry of a table kept by the platform, mapping
// to a Win32 event of platform/win32:
//  - OpenVxDHandle(event) enters the client's own HANDLE: the client keeps it
//    open until the driver has closed the ring-0 handle;
//  - OpenVxDHandleByName(name) opens the named event for the table itself, so
//    it lives until the ring-0 handle is closed, whatever the client does.
// _VWIN32_CloseVxDHandle removes the entry (and closes the HANDLE the table
// opened itself). The table is process-wide and thread-safe; it does not need
// an installed Platform.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vmm/vmm_types.h"

namespace vmm {

// Sets the event. Non-zero on success; 0 for a handle that is not in the
// table or when the Win32 event cannot be set.
std::uint32_t _VWIN32_SetWin32Event(RING0EVENT event);
// Closes the ring-0 handle. Non-zero on success; 0 for a handle not in the
// table.
std::uint32_t _VWIN32_CloseVxDHandle(RING0EVENT event);

// --- The Win32 client's side -------------------------------------------------------
// A ring-0 handle for the client's event `win32_event` (a HANDLE of
// platform/win32, passed as void*); 0 for a null handle.
RING0EVENT OpenVxDHandle(void* win32_event);
// A ring-0 handle for the existing named event `name`, opened by the table;
// 0 when no such event exists.
RING0EVENT OpenVxDHandleByName(const char* name);

// A ring-0 handle whose signal calls `notify` (on the signalling thread,
// inside whatever the driver holds at that moment, typically the machine
// lock) instead of setting a Win32 event. It stands for a client thread that
// waits on the event and reacts at once: the simulated kernel device of the
// cards uses it to learn that an acquisition has ended without a thread of
// its own, so virtual time stays deterministic. 0 for an empty function.
RING0EVENT OpenVxDHandleForCallback(std::function<void()> notify);

// Ring-0 handles currently open (for tests).
std::uint32_t OpenVxDHandleCount();

}  // namespace vmm
