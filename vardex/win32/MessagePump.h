#pragma once
// Handles the thread's waiting messages for a while, so that windows repaint and timers
// run during a wait that is not a message loop of its own.
#include <windows.h>

#include <chrono>

namespace vardex::win32 {

enum class UserInput { Dropped, Handled };

// Handles what is waiting, for at most `budget`; `dialog` gets its keyboard navigation.
void pumpWaitingMessages(HWND dialog, UserInput input, std::chrono::milliseconds budget);

}  // namespace vardex::win32
