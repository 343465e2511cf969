/*
 * Ends the thread's open dialogs once the run is interrupted. While an object lives, a timer
 * without a window checks the flag; its callback runs when a message loop dispatches the timer
 * message, so the loop inside a message box serves it too.
 */
#include "vardex/win32/InterruptedRunCloser.h"

#include <string>

#include "DialogWindow.h"
#include "platform/Interruption.h"

namespace vardex::win32 {
namespace {

// Often enough that a message box opened after the request never waits noticeably.
constexpr UINT kRecheckMs = 100;

void CALLBACK checkInterruption(HWND, UINT, UINT_PTR, DWORD) {
    if (platform::interrupted()) InterruptedRunCloser::closeOpenWindows();
}

bool isDialog(HWND window) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // The system's class for dialogs, message boxes included. A longer name is cut to 15
    // characters and cannot match.
    return std::wstring(className) == L"#32770";
}

BOOL CALLBACK endWindow(HWND window, LPARAM count) {
    if (!IsWindowVisible(window) || !isDialog(window)) return TRUE;
    // A DialogWindow answers with the agreed value and ends itself. Another dialog, such as a
    // message box, does not know the message and is ended through EndDialog.
    if (SendMessageW(window, kEndAsCancelledMessage, 0, 0) != kEndedAsCancelled) EndDialog(window, IDCANCEL);
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

}  // namespace

InterruptedRunCloser::InterruptedRunCloser() : timer_(SetTimer(nullptr, 0, kRecheckMs, checkInterruption)) {}

InterruptedRunCloser::~InterruptedRunCloser() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
}

int InterruptedRunCloser::closeOpenWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), endWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace vardex::win32
