#include "WaitWindows.h"

#include "WideText.h"
#include "resource.h"
#include "vardex/app/Operator.h"

namespace vardex::win32 {

CanModuleWaitWindow::CanModuleWaitWindow() {
    if (!create(IDD_CAN_MODULE_WAIT, nullptr)) return;
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

OtherRunWaitWindow::OtherRunWaitWindow() { create(IDD_OTHER_RUN_WAIT, nullptr); }

void OtherRunWaitWindow::initialise() { SetDlgItemTextW(handle(), IDC_WAIT_TEXT, wide(kOtherRunWaitText).c_str()); }

// Escape, the system's close and Cancel all give up the wait; the window stays until the
// run takes it down.
bool OtherRunWaitWindow::onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message != WM_COMMAND || LOWORD(wParam) != IDCANCEL) return false;
    cancelled_ = true;
    return true;
}

}  // namespace vardex::win32
