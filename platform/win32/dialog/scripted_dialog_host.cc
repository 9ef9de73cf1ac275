// The scripted dialog host of tests.
#include "platform/scripted_dialog_host.h"

#include <utility>

namespace platform {

// --- ScriptedDialog ------------------------------------------------------------------

int ScriptedDialog::TemplateId() const { return view_.Template().resource_id; }
std::string ScriptedDialog::Title() const { return view_.Title(); }
HWND ScriptedDialog::Handle() const { return view_.Handle(); }
bool ScriptedDialog::IsOpen() const { return !view_.Ended(); }

bool ScriptedDialog::Click(int id) {
  // A click focuses the control (if it takes the focus) before it acts.
  DialogItemView* control = view_.Control(id);
  // Checked before the focus moves, so a refused click sends no focus notifications.
  if (control == nullptr || !control->Enabled() || !view_.Enabled() || view_.Ended()) return false;
  // The result is ignored, as a control that cannot take the focus may still be clicked. The focus
  // notifications can disable the control or end the dialog, which UserClick checks again.
  view_.UserFocus(id);
  return view_.UserClick(id);
}

bool ScriptedDialog::Select(int id, int index) {
  DialogItemView* control = view_.Control(id);
  if (control == nullptr || !control->Enabled() || !view_.Enabled() || view_.Ended()) return false;
  // A bad index is refused here, before UserFocus could move the focus for a selection that cannot
  // happen.
  if (index < 0 || index >= static_cast<int>(control->ItemCount())) return false;
  view_.UserFocus(id);
  return view_.UserSelect(id, index);
}

bool ScriptedDialog::SelectText(int id, const std::string& text) {
  DialogItemView* control = view_.Control(id);
  if (control == nullptr) return false;
  for (std::size_t i = 0; i < control->ItemCount(); ++i) {
    // The match is exact and case-sensitive, and the first of several equal items is chosen.
    if (control->ItemText(i) == text) return Select(id, static_cast<int>(i));
  }
  return false;
}

bool ScriptedDialog::Type(int id, const std::string& text) {
  DialogItemView* control = view_.Control(id);
  if (control == nullptr || !control->Enabled() || !view_.Enabled() || view_.Ended()) return false;
  view_.UserFocus(id);
  // The text arrives as a whole in one WM_SETTEXT and replaces the old one; it is not typed key by
  // key.
  return view_.UserEditText(id, text);
}

bool ScriptedDialog::Focus(int id) { return view_.UserFocus(id); }
bool ScriptedDialog::Close() { return view_.UserClose(); }
bool ScriptedDialog::PressEnter() { return view_.UserEnter(); }
bool ScriptedDialog::PressEscape() { return view_.UserEscape(); }

bool ScriptedDialog::Exists(int id) const {
  // The cast is needed because Control is not a const method; the lookup itself changes nothing.
  return const_cast<DialogView&>(view_).Control(id) != nullptr;
}

namespace {
DialogItemView* Find(const DialogView& view, int id) {
  return const_cast<DialogView&>(view).Control(id);
}
}  // namespace

std::string ScriptedDialog::Text(int id) const {
  DialogItemView* c = Find(view_, id);
  // An unknown id reads like an empty control, here and in the getters below; Exists tells the two
  // apart.
  return c ? c->Text() : std::string();
}

std::vector<std::string> ScriptedDialog::Items(int id) const {
  std::vector<std::string> items;
  if (DialogItemView* c = Find(view_, id)) {
    for (std::size_t i = 0; i < c->ItemCount(); ++i) items.push_back(c->ItemText(i));
  }
  return items;
}

LPARAM ScriptedDialog::ItemData(int id, int index) const {
  DialogItemView* c = Find(view_, id);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return (c && index >= 0) ? c->ItemData(static_cast<std::size_t>(index)) : 0;
}

int ScriptedDialog::Selection(int id) const {
  DialogItemView* c = Find(view_, id);
  // -1 stands both for no selection and for an unknown id.
  return c ? c->Selection() : -1;
}

std::string ScriptedDialog::SelectedText(int id) const {
  DialogItemView* c = Find(view_, id);
  if (c == nullptr || c->Selection() < 0) return std::string();
  return c->ItemText(static_cast<std::size_t>(c->Selection()));
}

bool ScriptedDialog::Checked(int id) const {
  DialogItemView* c = Find(view_, id);
  // An indeterminate check box counts as not checked.
  return c && c->Check() == BST_CHECKED;
}

bool ScriptedDialog::Enabled(int id) const {
  DialogItemView* c = Find(view_, id);
  return c && c->Enabled();
}

std::string ScriptedDialog::Tooltip(int id) const {
  DialogItemView* c = Find(view_, id);
  return c ? c->Tooltip() : std::string();
}

std::vector<int> ScriptedDialog::TabStops(int id) const {
  DialogItemView* c = Find(view_, id);
  return c ? c->TabStops() : std::vector<int>();
}

int ScriptedDialog::FocusId() const {
  const HWND focus = view_.Focus();
  for (std::size_t i = 0; i < view_.ControlCount(); ++i) {
    DialogItemView& c = const_cast<DialogView&>(view_).ControlAt(i);
    if (c.Handle() == focus) return c.Id();
  }
  // Reached when no control has the focus, so a control whose own id is 0 cannot be told from
  // none.
  return 0;
}

// --- ScriptedDialogHost ------------------------------------------------------------------

void ScriptedDialogHost::Expect(int template_id, Script script) {
  // Scripts are used up in the order they were added, one for each matching dialog.
  scripts_.push_back(Expected{template_id, std::move(script)});
}

void ScriptedDialogHost::AnswerNextMessageBox(int answer) { answers_.push_back(answer); }

bool ScriptedDialogHost::CreateDialogWindow(DialogView& /*dialog*/) { return can_show_; }

void ScriptedDialogHost::RunModal(DialogView& dialog) {
  opened_.push_back(dialog.Template().resource_id);
  // Only the front script is compared. If 10 and 20 are expected and 20 opens first, it counts as
  // unexpected and 10 stays in front.
  if (!scripts_.empty() && scripts_.front().template_id == dialog.Template().resource_id) {
    // Taken off the queue before it runs, so that a dialog opened from within the script meets the
    // next expectation, not this one again.
    Script script = std::move(scripts_.front().script);
    scripts_.pop_front();
    ScriptedDialog user(dialog);
    if (script) script(user);
    // Counted before Finish closes the dialog, since afterwards a script that forgot to end it
    // could not be noticed. An empty script counts too if the dialog is still open.
    if (!dialog.Ended()) ++left_open_;
  } else {
    ++unexpected_;
  }
  Finish(dialog);
}

// Closes a dialog the script left open; a procedure that ignores the close
// box too is ended by force with -1.
void ScriptedDialogHost::Finish(DialogView& dialog) {
  if (dialog.Ended()) return;
  dialog.UserClose();
  // A disabled dialog refuses UserClose as well and also ends here, so RunModal does not wait on
  // it.
  if (!dialog.Ended()) EndDialog(dialog.Handle(), -1);
}

int ScriptedDialogHost::MessageBox(DialogView* owner, const std::string& text,
                                   const std::string& caption, UINT type) {
  int answer;
  // A queued answer is returned as it is, without a check that the box has such a button.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  } else {
    // The mask drops icon and default-button flags: MB_YESNO | MB_ICONQUESTION is treated as
    // MB_YESNO and gives IDNO. Types not listed get IDCANCEL.
    switch (type & MB_TYPEMASK) {
      case MB_OK:
        answer = IDOK;
        break;
      case MB_ABORTRETRYIGNORE:
        answer = IDIGNORE;
        break;
      case MB_YESNO:
        answer = IDNO;
        break;
      default:
        answer = IDCANCEL;
        break;
    }
  }
  // Recorded with the answer given, queued or default. A box without an owner has 0 as its
  // template id.
  message_boxes_.push_back(
      MessageBoxRecord{owner ? owner->Template().resource_id : 0, text, caption, type, answer});
  return answer;
}

}  // namespace platform
