/*
 * Maps 32-bit ring-0 handles to either a Win32 event or a callback, in one process-wide table
 * guarded by its own mutex. The open functions add entries, signalling looks one up and calls the
 * callback or sets the event, and closing removes it. Signalling and closing copy what they need
 * under the mutex and act after releasing it.
 */
#include "platform/vmm/vwin32.h"

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace vmm {

namespace {

struct Entry {
  HANDLE event;
  bool owned;                    // opened by the table; closed with the ring-0 handle
  std::function<void()> notify;  // set instead of an event: called on signal
};

struct Table {
  std::mutex mutex;
  std::map<RING0EVENT, Entry> entries;
  RING0EVENT next = 0xC4000010u;

  RING0EVENT Add(HANDLE event, bool owned, std::function<void()> notify = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    RING0EVENT handle = next;
    next += 0x10;
    // Handles step by 0x10 from the base; when the counter wraps to 0, which must stay invalid, it
    // starts there again.
    if (next == 0) next = 0xC4000010u;
    entries[handle] = {event, owned, std::move(notify)};
    return handle;
  }
};

Table& GetTable() {
  static Table* table = new Table;  // outlives every static user
  return *table;
}

}  // namespace

std::uint32_t _VWIN32_SetWin32Event(RING0EVENT event) {
  Table& table = GetTable();
  HANDLE win32 = nullptr;
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.find(event);
    if (it == table.entries.end()) return 0;
    win32 = it->second.event;
    notify = it->second.notify;
  }
  // Called outside the table's lock: the callback may open or close handles.
  if (notify) {
    notify();
    return 1;
  }
  return SetEvent(win32) ? 1 : 0;
}

std::uint32_t _VWIN32_CloseVxDHandle(RING0EVENT event) {
  Table& table = GetTable();
  Entry entry{};
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.find(event);
    if (it == table.entries.end()) return 0;
    entry = it->second;
    table.entries.erase(it);
  }
  // Only events opened by name are owned; a client's HANDLE stays open, and a callback entry has
  // none to close.
  if (entry.owned) CloseHandle(entry.event);
  return 1;
}

RING0EVENT OpenVxDHandle(void* win32_event) {
  if (!win32_event) return 0;
  return GetTable().Add(win32_event, false);
}

RING0EVENT OpenVxDHandleByName(const char* name) {
  if (!name) return 0;
  // SetEvent needs the EVENT_MODIFY_STATE right; without it, signalling through this handle would
  // fail.
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
  if (!event) return 0;
  return GetTable().Add(event, true);
}

RING0EVENT OpenVxDHandleForCallback(std::function<void()> notify) {
  if (!notify) return 0;
  return GetTable().Add(nullptr, false, std::move(notify));
}

std::uint32_t OpenVxDHandleCount() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  return static_cast<std::uint32_t>(table.entries.size());
}

}  // namespace vmm
