// AddToolTip: a tooltip window per control, following the mouse over it.
#include <windows.h>

#include "ConfigDlg/config_assert.h"
#include "ConfigDlg/config_common.h"
#include "core/library_instance.h"

namespace qel {

void AddToolTip(HWND i_hwnd, const char* i_pDispText) {
  CONFIG_ASSERT(i_hwnd);
  CONFIG_ASSERT(i_pDispText);

  INITCOMMONCONTROLSEX init;
  init.dwSize = sizeof(init);
  init.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&init);

  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, i_hwnd, nullptr,
                             static_cast<HINSTANCE>(module_instance), nullptr);
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The tool covers the control's client area; subclassing lets the tip
  // follow the mouse over it without relaying messages ourselves.
  TOOLINFOA info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = i_hwnd;
  info.uId = 0;
  info.hinst = static_cast<HINSTANCE>(module_instance);
  info.lpszText = const_cast<char*>(i_pDispText);
  GetClientRect(i_hwnd, &info.rect);
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace qel
