// The dialog procedures of the configuration dialogs.
#pragma once

#include <windows.h>

namespace qel {

// Card dialogs, run by DeviceConfig.
INT_PTR CALLBACK Trb620DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb623DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb610DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb630DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb640DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb650DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK Trb660DlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The expansion-board dialog (template 107), with the parent's working
// record as creation parameter: the TRB-620/621/622 variant edits it in
// place, the TRB-623 variant edits a private copy that OK copies back.
INT_PTR CALLBACK ExpansionDlgProc620(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK ExpansionDlgProc623(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace qel
