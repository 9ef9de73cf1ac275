// A control of a dialog: button, check box, radio button, group box, static
// text, edit, drop-down list or list box, with the state and the messages of
// the real control.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "window.h"

namespace trbwin32::dialog {

class ControlWindow final : public Window, public platform::DialogItemView {
 public:
  // False when the template names a class the manager does not know.
  static bool KindOf(const platform::DialogItemTemplate& item, platform::ControlKind* kind);

  ControlWindow(DialogWindow* dialog, const platform::DialogItemTemplate& item,
                platform::ControlKind kind);

  DialogWindow* dialog() override { return dialog_; }
  LRESULT Send(UINT message, WPARAM wparam, LPARAM lparam) override;

  // DialogItemView.
  HWND Handle() const override { return handle(); }
  int Id() const override { return template_.id; }
  platform::ControlKind Kind() const override { return kind_; }
  const platform::DialogItemTemplate& Template() const override { return template_; }
  DWORD Style() const override { return style_; }
  std::string Text() const override;
  bool Enabled() const override { return enabled_; }
  bool Visible() const override { return visible_; }
  UINT Check() const override { return check_; }
  bool IsDefault() const override;
  std::size_t ItemCount() const override { return items_.size(); }
  std::string ItemText(std::size_t index) const override;
  LPARAM ItemData(std::size_t index) const override;
  int Selection() const override { return selection_; }
  std::vector<int> TabStops() const override { return tab_stops_; }
  std::string Tooltip() const override;

  // Whether the control takes the keyboard focus (not labels, not while
  // disabled or hidden).
  bool CanFocus() const;
  bool IsList() const {
    return kind_ == platform::ControlKind::kComboBox || kind_ == platform::ControlKind::kListBox;
  }
  bool IsAutoRadio() const;
  // Returns whether it was disabled before.
  bool SetEnabled(bool enabled);
  void SetCheck(UINT check);
  // Selection by the user; false when the index is out of range.
  bool SetSelection(int index);
  // The focus notification this control sends, or -1 when it sends none.
  int SetFocusCode() const;
  int KillFocusCode() const;
  // The selection-change notification, or -1.
  int SelChangeCode() const;

 private:
  struct Item {
    std::string text;
    LPARAM data = 0;
  };

  LRESULT ListMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT SetText(const char* text);
  int Find(int start, const char* text, bool exact) const;
  void Changed();

  DialogWindow* dialog_;
  const platform::DialogItemTemplate& template_;
  platform::ControlKind kind_;
  DWORD style_;
  std::string text_;
  bool enabled_;
  bool visible_;
  UINT check_ = BST_UNCHECKED;
  std::vector<Item> items_;
  int selection_ = -1;
  std::vector<int> tab_stops_;
};

}  // namespace trbwin32::dialog
