// A modal dialog built from a template: its controls, tooltips, focus, the
// dialog procedure and the user actions a host forwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control_window.h"
#include "platform/dialog_host.h"
#include "tooltip.h"
#include "window.h"

namespace trbwin32::dialog {

class DialogWindow final : public Window, public platform::DialogView {
 public:
  DialogWindow(const platform::DialogTemplate& tmpl, HWND owner, DLGPROC proc);
  ~DialogWindow() override;

  // Creates the template's controls; false (last error set) when one has an
  // unknown class.
  bool CreateControls();

  DialogWindow* dialog() override { return this; }
  LRESULT Send(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Calls the dialog procedure.
  INT_PTR Call(UINT message, WPARAM wparam, LPARAM lparam);
  // WM_COMMAND from `control` with notification `code`.
  void Notify(ControlWindow& control, int code);
  void NotifyCommand(int id, int code, HWND control);

  void set_host(platform::DialogHost* host) { host_ = host; }
  platform::DialogHost* host() const { return host_; }
  void ControlChanged(ControlWindow& control);
  void End(INT_PTR result);
  // Moves the focus (with the controls' notifications); returns the old one.
  HWND MoveFocus(ControlWindow* control);
  // The first control that takes the focus, in template order (tab stops
  // first), or null.
  ControlWindow* FirstFocusable();
  ControlWindow* ControlById(int id);
  ControlWindow* ControlByHandle(HWND handle);
  // Checks `control` and unchecks the other auto radio buttons of its group.
  void CheckInGroup(ControlWindow& control);
  bool SetEnabled(bool enabled);

  Tooltip* AddTooltip(HWND owner, DWORD style, DWORD ex_style);
  bool DestroyTooltip(HWND handle);
  const std::vector<std::unique_ptr<Tooltip>>& tooltips() const { return tooltips_; }

  // DialogView.
  HWND Handle() const override { return handle(); }
  const platform::DialogTemplate& Template() const override { return template_; }
  std::string Title() const override { return title_; }
  HWND Owner() const override { return owner_; }
  bool Enabled() const override { return enabled_; }
  std::size_t ControlCount() const override { return controls_.size(); }
  platform::DialogItemView& ControlAt(std::size_t index) override { return *controls_[index]; }
  platform::DialogItemView* Control(int id) override { return ControlById(id); }
  HWND Focus() const override { return focus_; }
  bool Ended() const override { return ended_; }
  INT_PTR Result() const override { return result_; }
  bool UserFocus(int id) override;
  bool UserClick(int id) override;
  bool UserSelect(int id, int index) override;
  bool UserEditText(int id, const std::string& text) override;
  bool UserClose() override;
  bool UserEscape() override;
  bool UserEnter() override;
  void* HostData() const override { return host_data_; }
  void SetHostData(void* data) override { host_data_ = data; }

 private:
  // The control `id` if the user can act on it now.
  ControlWindow* Actionable(int id);
  bool Accepting() const { return enabled_ && !ended_; }

  const platform::DialogTemplate& template_;
  HWND owner_;
  DLGPROC proc_;
  std::string title_;
  bool enabled_ = true;
  bool ended_ = false;
  INT_PTR result_ = 0;
  HWND focus_ = nullptr;
  platform::DialogHost* host_ = nullptr;
  void* host_data_ = nullptr;
  std::vector<std::unique_ptr<ControlWindow>> controls_;
  std::vector<std::unique_ptr<Tooltip>> tooltips_;
};

}  // namespace trbwin32::dialog
