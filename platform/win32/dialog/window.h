// The dialog manager's windows: dialogs, their controls and tooltips, known
// by handle. Handles are numbers that are never reused in a process, so a
// stale handle is simply not found.
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace trbwin32::dialog {

class DialogWindow;

class Window {
 public:
  enum class Type { kDialog, kControl, kTooltip };

  explicit Window(Type type);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND handle() const { return handle_; }
  Type type() const { return type_; }
  // The dialog this window belongs to (itself for a dialog; a tooltip's
  // owner's dialog), or null.
  virtual DialogWindow* dialog() = 0;

  // Handles WM_ and control messages sent with SendMessageA.
  virtual LRESULT Send(UINT message, WPARAM wparam, LPARAM lparam) = 0;

 private:
  HWND handle_;
  Type type_;
};

// The window of `handle`, or null (also for null and stale handles).
Window* FindWindow(HWND handle);

}  // namespace trbwin32::dialog
