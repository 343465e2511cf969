#pragma once
// Helpers for driving the windows by messages in tests.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "vardex/win32/DesktopProbe.h"

namespace vardex::win32::testing {

inline std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Whether a control is shown by its own style, whatever its hidden window's.
inline bool shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// Handles the thread's messages until `done` holds or `limit` has passed; whether it held.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Every window test starts the common controls, as the program's desktop does.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(windowsCanBeShown()) << "no window can be made on this desktop"; }
};

}  // namespace vardex::win32::testing
