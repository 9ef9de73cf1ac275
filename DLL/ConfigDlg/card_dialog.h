// A card's settings dialog: it edits a working copy of the device's stored
// settings, which OK writes back.
#pragma once

#include <windows.h>

#include "ConfigDlg/config_common.h"
#include "ConfigDlg/settings_dialog.h"
#include "core/device_settings.h"

namespace qel {

// Open takes the working record (a dialog that cannot, because the memory
// is short or a dialog of the type is already open, ends with -1) and calls
// Show(). OK calls Take(); when it accepts the controls, the kernel driver's
// service is registered and the record is written to the store. The record
// is freed however the dialog ends; commands after that are ignored.
class CardDialog : public SettingsDialog {
 protected:
  explicit constexpr CardDialog(int help_id) : SettingsDialog(help_id) {}
  ~CardDialog() = default;

  // Fills the controls and shows the stored settings, or the card's
  // defaults when none of this dialog's cards is stored, in `settings`.
  virtual void Show(HWND dialog, DeviceSettings* settings) = 0;
  // OK: reads the controls into `settings`; false keeps the dialog open
  // (after a message saying why).
  virtual bool Take(HWND dialog, DeviceSettings* settings) = 0;
  // The card's own controls; FALSE for a notification it does not handle.
  virtual BOOL Edit(HWND /*dialog*/, int /*id*/, int /*code*/, DeviceSettings* /*settings*/) {
    return FALSE;
  }

 private:
  BOOL Open(HWND dialog, LPARAM param) final;
  bool Editing() const final { return working_.settings != nullptr; }
  bool Accept(HWND dialog) final;
  void Discard(HWND dialog) final;
  BOOL Control(HWND dialog, int id, int code) final;
  void Close() final;

  WorkingRecord working_;
};

}  // namespace qel
