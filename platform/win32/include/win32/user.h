// User-interface services: modal dialogs from templates, dialog items and
// their messages, message boxes, tooltips. Provided by the dialog manager
// (platform/win32/dialog), which keeps every window's state itself and shows
// it through a dialog host (platform/dialog_host.h): the Qt Widgets host
// loaded at run time, or a scripted host in tests.
//
// Windows are used on the thread that created them; the dialog manager takes
// no locks (one user-interface thread, as the library's dialogs assume).
#pragma once

#include "win32/types.h"

#define CALLBACK

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

// A dialog procedure: TRUE when it handled the message (for WM_INITDIALOG:
// TRUE lets the system put the focus on the first tab stop).
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// Resource names: an integer identifier in the low word of a pointer.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define MAKELONG(a, b) \
  (static_cast<LONG>(static_cast<WORD>(a) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))

// System error numbers of the window services.
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

// --- Messages -----------------------------------------------------------------
#define WM_DESTROY 0x0002u
#define WM_ENABLE 0x000Au
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_CLOSE 0x0010u
#define WM_SETFONT 0x0030u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_USER 0x0400u

// Command notifications (HIWORD of WM_COMMAND's wParam).
#define BN_CLICKED 0
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Button messages and states.
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_CLICK 0x00F5u
#define BST_UNCHECKED 0u
#define BST_CHECKED 1u
#define BST_INDETERMINATE 2u

// Combo box messages.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au
#define CB_RESETCONTENT 0x014Bu
#define CB_FINDSTRING 0x014Cu
#define CB_SELECTSTRING 0x014Du
#define CB_SETCURSEL 0x014Eu
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u
#define CB_FINDSTRINGEXACT 0x0158u

// List box messages.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_SELECTSTRING 0x018Cu
#define LB_FINDSTRING 0x018Fu
#define LB_SETTABSTOPS 0x0192u
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_FINDSTRINGEXACT 0x01A2u

// --- Styles ---------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_TOPMOST 0x00000008u

#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_CENTER 0x0800u

#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_GROUPBOX 0x0007u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_TYPEMASK 0x000Fu
#define BS_NOTIFY 0x4000u

#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
#define CBS_DROPDOWNLIST 0x0003u

#define LBS_NOTIFY 0x0001u
#define LBS_USETABSTOPS 0x0080u
#define LBS_NOINTEGRALHEIGHT 0x0100u

#define ES_LEFT 0x0000u
#define ES_AUTOHSCROLL 0x0080u

#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u

// Control identifiers of the standard buttons.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDC_STATIC (-1)

// --- Message boxes ----------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u

// --- Window placement ---------------------------------------------------------------
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u

// --- Common controls: tooltips ---------------------------------------------------------
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
#define ICC_WIN95_CLASSES 0x000000FFu

#define TOOLTIPS_CLASSA "tooltips_class32"
#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX 0x02u

#define TTF_IDISHWND 0x0001u
#define TTF_CENTERTIP 0x0002u
#define TTF_SUBCLASS 0x0010u

struct TOOLINFOA {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;     // window that contains the tool
  UINT_PTR uId;  // tool identifier, or the tool's window with TTF_IDISHWND
  RECT rect;     // the tool's rectangle in hwnd's client coordinates
  HINSTANCE hinst;
  LPSTR lpszText;  // kept by address: it must live as long as the tool
  LPARAM lParam;
  void* lpReserved;
};
using LPTOOLINFOA = TOOLINFOA*;
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_GETTOOLCOUNT (WM_USER + 13)

extern "C" {

// --- Dialog boxes ------------------------------------------------------------------------
// Creates the dialog of resource `name` in `instance` (its templates are
// registered with platform/dialog_template.h), owned by `owner` (null, or a
// window of this process, which is disabled while the dialog runs), sends
// WM_INITDIALOG with `init_param` to `proc`, shows it and runs until
// EndDialog. Returns EndDialog's result, or -1 when the dialog could not be
// created (unknown template, no dialog host, no display); GetLastError tells
// why.
WIN32_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                         LPARAM init_param);
// Ends a modal dialog: DialogBoxParamA returns `result` once the current
// message has been handled.
WIN32_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);

WIN32_API HWND WINAPI GetDlgItem(HWND dialog, int id);
WIN32_API int WINAPI GetDlgCtrlID(HWND control);
WIN32_API HWND WINAPI GetParent(HWND window);
WIN32_API BOOL WINAPI IsWindow(HWND window);
WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                             LPARAM lparam);
WIN32_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 characters and a terminator; returns the count.
WIN32_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
WIN32_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
WIN32_API int WINAPI GetWindowTextA(HWND window, LPSTR text, int size);
WIN32_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
WIN32_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks the other buttons with identifiers first..last.
WIN32_API BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check);
// Returns whether the window was disabled before the call.
WIN32_API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WIN32_API BOOL WINAPI IsWindowEnabled(HWND window);
// Moves the keyboard focus (the controls concerned send their focus
// notifications); returns the window that had it.
WIN32_API HWND WINAPI SetFocus(HWND window);
WIN32_API HWND WINAPI GetFocus();
WIN32_API BOOL WINAPI DestroyWindow(HWND window);

// --- Message boxes -------------------------------------------------------------------------
// Shows a modal message box with `caption`, the buttons and icon of `type`;
// returns the button chosen (IDOK, IDCANCEL, ...), or 0 when it cannot be
// shown.
WIN32_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// --- Windows, tooltips ------------------------------------------------------------------------
// Only the tooltip class ("tooltips_class32") can be created; anything else
// fails with ERROR_CANNOT_FIND_WND_CLASS. A tooltip is destroyed with the
// dialog of its owner.
WIN32_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name,
                                      DWORD style, int x, int y, int width, int height, HWND parent,
                                      HMENU menu, HINSTANCE instance, LPVOID param);
WIN32_API BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy,
                                   UINT flags);
// The client rectangle in pixels (the template's dialog units at the dialog
// font's base units).
WIN32_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
WIN32_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

}  // extern "C"
