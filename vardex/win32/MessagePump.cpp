/*
 * Handles queued messages without waiting for new ones, and returns when the queue is empty, the
 * budget is used up or the thread is asked to quit.
 */
#include "MessagePump.h"

namespace vardex::win32 {
namespace {

bool isUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

}  // namespace

void pumpWaitingMessages(HWND dialog, UserInput input, std::chrono::milliseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Peeking has taken WM_QUIT off the queue, so it is posted again for the outer message
            // loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (input == UserInput::Dropped && isUserInput(message.message)) continue;
        if (dialog == nullptr || !IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Tested after the message is handled, so even a zero budget lets one through.
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

}  // namespace vardex::win32
