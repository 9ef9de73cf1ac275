// A dialog host for tests: each dialog, when it opens, runs the next script
// queued for it, which plays the user (clicks, selections, typing, focus
// changes, close box) and reads the controls' state. Message boxes are
// recorded and answered from a queue.
//
//   platform::ScriptedDialogHost host;
//   platform::SetDialogHost(&host);
//   host.Expect(102, [](platform::ScriptedDialog& d) {
//     EXPECT_EQ(d.SelectedText(1029), "0x300");
//     d.SelectText(1029, "0x310");
//     d.Click(IDOK);
//   });
//   DeviceConfig(0, 55, nullptr);
//
// A script that returns with its dialog still open has the close box
// pressed for it (WM_CLOSE, that is Cancel for the library's dialogs); the
// host counts such dialogs (LeftOpen) so a test notices an OK that did not
// close. A dialog that opens with no script queued is closed the same way
// and counted as unexpected.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace platform {

// The user's hands and eyes on one open dialog.
class WIN32_API ScriptedDialog {
 public:
  explicit ScriptedDialog(DialogView& view) : view_(view) {}

  int TemplateId() const;
  std::string Title() const;
  HWND Handle() const;
  bool IsOpen() const;
  DialogView& view() { return view_; }

  // Actions as a user performs them: the focus moves to the control first
  // (a mouse click or typing focuses it), then the control acts. False when
  // the control is missing or disabled, or the dialog is disabled or ended.
  bool Click(int id);
  bool Select(int id, int index);
  // Selects the entry whose text equals `text`; false when there is none.
  bool SelectText(int id, const std::string& text);
  bool Type(int id, const std::string& text);
  bool Focus(int id);
  bool Close();
  bool PressEnter();
  bool PressEscape();

  // What the user sees.
  bool Exists(int id) const;
  std::string Text(int id) const;
  std::vector<std::string> Items(int id) const;
  LPARAM ItemData(int id, int index) const;
  int Selection(int id) const;             // -1: none (or no such control)
  std::string SelectedText(int id) const;  // "" when nothing is selected
  bool Checked(int id) const;
  bool Enabled(int id) const;
  std::string Tooltip(int id) const;
  std::vector<int> TabStops(int id) const;
  // Identifier of the control with the focus, 0 when none.
  int FocusId() const;

 private:
  DialogView& view_;
};

struct MessageBoxRecord {
  int owner_template_id;  // 0 when not owned by a dialog
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};

class WIN32_API ScriptedDialogHost : public DialogHost {
 public:
  using Script = std::function<void(ScriptedDialog&)>;

  // Queues the script of the next dialog; `template_id` is the dialog it is
  // written for (a different dialog opening instead is counted as
  // unexpected and closed, the script stays queued).
  void Expect(int template_id, Script script);
  // Queues the answer of the next message box. Without one a box is
  // answered with IDOK when it has only OK, otherwise with its cancelling
  // button (IDCANCEL, IDIGNORE, IDNO).
  void AnswerNextMessageBox(int answer);
  // When false (the default is true) CreateDialogWindow fails, as a host
  // without a display would.
  void set_can_show(bool can_show) { can_show_ = can_show; }

  const std::vector<MessageBoxRecord>& message_boxes() const { return message_boxes_; }
  // Template identifiers of the dialogs shown, in opening order.
  const std::vector<int>& opened() const { return opened_; }
  std::size_t PendingScripts() const { return scripts_.size(); }
  int LeftOpen() const { return left_open_; }
  int Unexpected() const { return unexpected_; }

  // DialogHost.
  bool CreateDialogWindow(DialogView& dialog) override;
  void RunModal(DialogView& dialog) override;
  void EndModal(DialogView& dialog) override {}
  void DestroyDialogWindow(DialogView& dialog) override {}
  void ControlChanged(DialogView& dialog, DialogItemView& control) override {}
  void DialogChanged(DialogView& dialog) override {}
  int MessageBox(DialogView* owner, const std::string& text, const std::string& caption,
                 UINT type) override;

 private:
  struct Expected {
    int template_id;
    Script script;
  };
  void Finish(DialogView& dialog);

  std::deque<Expected> scripts_;
  std::deque<int> answers_;
  std::vector<MessageBoxRecord> message_boxes_;
  std::vector<int> opened_;
  bool can_show_ = true;
  int left_open_ = 0;
  int unexpected_ = 0;
};

}  // namespace platform
