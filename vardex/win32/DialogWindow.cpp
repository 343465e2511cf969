/*
 * Ties a C++ object to a dialog window and gives it a modal loop of its own. Creation passes the
 * object's pointer to the dialog procedure, which keeps it in the window's DWLP_USER slot and
 * sends later messages through dispatch to the derived class. Ending sets a flag and a result that
 * runModal picks up; the window itself lives until the object is destroyed.
 */
#include "DialogWindow.h"

namespace vardex::win32 {
namespace {

// These return their value from the dialog procedure itself, not through DWLP_MSGRESULT.
bool returnsDirectly(UINT message) {
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_INITDIALOG ||
           message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
           message == WM_QUERYDRAGICON;
}

}  // namespace

DialogWindow::~DialogWindow() {
    if (window_ != nullptr) {
        // Messages sent during DestroyWindow must no longer find this object, because the derived
        // part that implements onMessage is already gone.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
}

// WM_INITDIALOG arrives before CreateDialogParamW returns, so initialise runs inside this call. A
// derived constructor must have set up whatever its initialise uses before calling create.
bool DialogWindow::create(int templateId, HWND owner) {
    window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, dialogProcedure,
                                 reinterpret_cast<LPARAM>(this));
    return window_ != nullptr;
}

int DialogWindow::runModal() {
    if (window_ == nullptr) return IDCANCEL;
    HWND owner = GetWindow(window_, GW_OWNER);
    // Remembered so that an owner already disabled by someone else is not enabled at the end.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    MSG message{};
    while (!ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Someone wants the thread to end: leave, and let the next loop out see it too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        if (!IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The owner is enabled before this window hides; otherwise Windows could not activate it and
    // might bring another program's window forward.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    ShowWindow(window_, SW_HIDE);
    return result_;
}

void DialogWindow::end(int result) {
    // The first result stands; later calls change nothing.
    if (ended_) return;
    ended_ = true;
    result_ = result;
    // Wakes a modal loop that waits for its next message.
    if (window_ != nullptr) PostMessageW(window_, WM_NULL, 0, 0);
}

INT_PTR CALLBACK DialogWindow::dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<DialogWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Set here because create has not yet received the handle, and initialise needs it to
        // reach the controls.
        self->window_ = window;
        self->initialise();
        return TRUE;
    }
    // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT, and once the
    // destructor has cleared the slot; FALSE leaves those to the default handling.
    auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr ? self->dispatch(message, wParam, lParam) : FALSE;
}

INT_PTR DialogWindow::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == kEndAsCancelledMessage) {
        endAsCancelled();
        result = kEndedAsCancelled;
    } else if (!onMessage(message, wParam, lParam, result)) {
        return FALSE;
    }
    if (returnsDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace vardex::win32
