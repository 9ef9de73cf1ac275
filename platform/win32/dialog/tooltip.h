// A tooltip window ("tooltips_class32") and its tools: texts shown while the
// mouse rests on a tool's window.
#pragma once

#include <vector>

#include "win32/user.h"
#include "window.h"

namespace trbwin32::dialog {

class Tooltip final : public Window {
 public:
  struct Tool {
    UINT flags;
    HWND window;  // the tool's window with TTF_IDISHWND, else the container
    UINT_PTR id;
    RECT rect;
    const char* text;  // the caller's text, kept by address
  };

  Tooltip(DialogWindow* dialog, HWND owner, DWORD style, DWORD ex_style);

  DialogWindow* dialog() override { return dialog_; }
  LRESULT Send(UINT message, WPARAM wparam, LPARAM lparam) override;

  HWND owner() const { return owner_; }
  bool topmost() const { return topmost_; }
  void set_topmost(bool topmost) { topmost_ = topmost; }
  const std::vector<Tool>& tools() const { return tools_; }
  // The text of the last tool covering `window`, or null.
  const char* TextFor(HWND window) const;

 private:
  DialogWindow* dialog_;
  HWND owner_;
  DWORD style_;
  DWORD ex_style_;
  bool topmost_;
  std::vector<Tool> tools_;
};

}  // namespace trbwin32::dialog
