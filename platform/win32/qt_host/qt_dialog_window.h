// The Qt window of one dialog: a QDialog with one widget per template
// control at its absolute position (dialog units at the dialog font's base
// units), kept in step with the dialog manager's state and forwarding the
// user's actions to it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <set>
#include <vector>

#include "platform/dialog_host.h"

class QWidget;

namespace trbqt {

class QtDialogWindow final : public QDialog {
 public:
  QtDialogWindow(platform::DialogView& view, QWidget* owner);
  ~QtDialogWindow() override;

  platform::DialogView& view() { return view_; }

  // Marks a control (or, with -1, the dialog itself) for the next Sync.
  void MarkChanged(int control_index);
  // Brings the widgets in step with the dialog manager's state.
  void Sync();
  // Base units of the dialog font in pixels.
  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }

  // Called by the widgets' connections and event filter.
  void ForwardFocus(int control_index);
  void AfterUserAction();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Build();
  QWidget* MakeWidget(int index, const platform::DialogItemView& control);
  void SyncControl(int index);
  int PixelsX(int units) const;
  int PixelsY(int units) const;

  platform::DialogView& view_;
  int base_x_ = 6;
  int base_y_ = 13;
  std::vector<QPointer<QWidget>> widgets_;  // by control index
  std::set<int> dirty_;
  bool dialog_dirty_ = false;
  bool syncing_ = false;
  bool sync_scheduled_ = false;
  HWND focus_shown_ = nullptr;
};

}  // namespace trbqt
