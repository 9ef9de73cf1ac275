// Dialog templates as data: what a resource script's DIALOG statement holds
// (title, style, font, size in dialog units) and one row per control
// (window class, text, identifier, position and size in dialog units,
// styles). A module registers its templates under its instance handle;
// DialogBoxParamA(instance, MAKEINTRESOURCEA(id), ...) finds them there.
//
// Dialog units: horizontal ones are a quarter of the dialog font's average
// character width, vertical ones an eighth of its height.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace platform {

// Control window classes of the templates.
inline constexpr const char* kButtonClass = "BUTTON";
inline constexpr const char* kComboBoxClass = "COMBOBOX";
inline constexpr const char* kEditClass = "EDIT";
inline constexpr const char* kListBoxClass = "LISTBOX";
inline constexpr const char* kStaticClass = "STATIC";

struct DialogItemTemplate {
  const char* class_name;  // one of the classes above
  const char* text;        // caption of buttons and statics, initial text of edits
  int id;                  // IDC_STATIC (-1) for labels nobody addresses
  short x, y, cx, cy;      // dialog units, relative to the dialog's client area
  DWORD style;             // WS_* | class styles (BS_*, CBS_*, LBS_*, ES_*, SS_*)
  DWORD ex_style;
};

struct DialogTemplate {
  int resource_id;
  const char* title;
  DWORD style;  // WS_* | DS_*
  short x, y, cx, cy;
  const char* font_name;  // DS_SETFONT: the dialog font
  int font_point_size;
  const DialogItemTemplate* items;
  std::size_t item_count;
};

// Makes `count` templates findable under `module`. The table is kept by
// address and must outlive its use. Registering a module again replaces its
// table.
WIN32_API void RegisterDialogTemplates(HINSTANCE module, const DialogTemplate* const* templates,
                                       std::size_t count);
// The template `resource_id` of `module`, or null.
WIN32_API const DialogTemplate* FindDialogTemplate(HINSTANCE module, int resource_id);

// Base units of the template fonts: "MS Sans Serif" 8 at 96 dots per inch
// has an average character width of 6 and a height of 13 pixels. The
// platform converts dialog units with them (GetClientRect); a host that
// draws with another font computes its own from that font's metrics.
inline constexpr int kDefaultBaseUnitX = 6;
inline constexpr int kDefaultBaseUnitY = 13;

}  // namespace platform
