// Tooltip windows and their tools.
#include "tooltip.h"

#include <cstddef>

#include "dialog_window.h"

namespace trbwin32::dialog {
namespace {

// The oldest TOOLINFOA the system accepts ends after lpszText.
constexpr UINT kMinToolInfoSize = offsetof(TOOLINFOA, lpszText) + sizeof(LPSTR);

// LPSTR_TEXTCALLBACK: the text is asked for when shown; not supported here.
const char* const kTextCallback = reinterpret_cast<const char*>(static_cast<LONG_PTR>(-1));

}  // namespace

Tooltip::Tooltip(DialogWindow* dialog, HWND owner, DWORD style, DWORD ex_style)
    : Window(Type::kTooltip),
      dialog_(dialog),
      owner_(owner),
      style_(style),
      ex_style_(ex_style),
      topmost_((ex_style & WS_EX_TOPMOST) != 0) {}

const char* Tooltip::TextFor(HWND window) const {
  const char* text = nullptr;
  for (const Tool& tool : tools_) {
    const HWND covered =
        (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.window;
    if (covered == window && tool.text != nullptr) text = tool.text;
  }
  return text;
}

LRESULT Tooltip::Send(UINT message, WPARAM /*wparam*/, LPARAM lparam) {
  switch (message) {
    case TTM_ADDTOOLA: {
      const TOOLINFOA* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (info == nullptr || info->cbSize < kMinToolInfoSize) return FALSE;
      Tool tool{info->uFlags, info->hwnd, info->uId, info->rect, info->lpszText};
      // Texts given as a resource identifier or asked for later are not
      // kept: there is no string table and no notification to ask with.
      if (tool.text == kTextCallback || IS_INTRESOURCE(tool.text)) tool.text = nullptr;
      tools_.push_back(tool);
      const HWND covered =
          (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.window;
      if (Window* window = FindWindow(covered); window && window->type() == Type::kControl) {
        auto* control = static_cast<ControlWindow*>(window);
        control->dialog()->ControlChanged(*control);
      }
      return TRUE;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tools_.size());
    default:
      return 0;
  }
}

}  // namespace trbwin32::dialog
