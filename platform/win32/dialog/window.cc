// Handle table of the dialog manager's windows.
#include "window.h"

#include <unordered_map>

namespace trbwin32::dialog {
namespace {

// Window handles start above the small numbers other handle kinds use and
// step by 4, like the system's; they fit 32 bits on every build.
constexpr std::uintptr_t kFirstHandle = 0x00010010;
constexpr std::uintptr_t kHandleStep = 4;

struct Table {
  std::uintptr_t next = kFirstHandle;
  std::unordered_map<std::uintptr_t, Window*> windows;
};

Table& Windows() {
  static Table* table = new Table;
  return *table;
}

}  // namespace

Window::Window(Type type) : type_(type) {
  Table& table = Windows();
  const std::uintptr_t value = table.next;
  table.next += kHandleStep;
  handle_ = reinterpret_cast<HWND>(value);
  table.windows[value] = this;
}

Window::~Window() { Windows().windows.erase(reinterpret_cast<std::uintptr_t>(handle_)); }

Window* FindWindow(HWND handle) {
  if (handle == nullptr) return nullptr;
  Table& table = Windows();
  auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.windows.end() ? nullptr : it->second;
}

}  // namespace trbwin32::dialog
