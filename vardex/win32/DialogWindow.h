#pragma once
// One window made from a dialog template of the program's resources. It is made hidden
// (unless its template says visible), so that it can be filled, driven by messages in
// tests, or shown modally with its own message loop.
#include <windows.h>

namespace vardex::win32 {

// Asks one of our windows to end as cancelled, skipping any rule that would ask the
// operator first; the window answers kEndedAsCancelled.
inline constexpr UINT kEndAsCancelledMessage = WM_APP + 0x100;
inline constexpr LRESULT kEndedAsCancelled = 0x7661;

class DialogWindow {
public:
    DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    virtual ~DialogWindow();

    HWND handle() const { return window_; }
    HWND item(int id) const { return GetDlgItem(window_, id); }
    bool ended() const { return ended_; }
    int result() const { return result_; }

    // Shows the window and handles the thread's messages until it ends, with its owner
    // disabled meanwhile; the result given to `end`.
    int runModal();
    void end(int result);

protected:
    // Makes the window from template `templateId` over `owner`; false when it cannot be made.
    bool create(int templateId, HWND owner);
    // After the template's controls exist, before the window is first shown.
    virtual void initialise() {}
    // True when handled; `result` is what the message returns.
    virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    virtual void endAsCancelled() { end(IDCANCEL); }

private:
    static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

}  // namespace vardex::win32
