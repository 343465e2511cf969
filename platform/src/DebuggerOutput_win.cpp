/*
 * Passes the line on as wide text; true does not mean that a debugger listened.
 */
#include <windows.h>

#include "WinText.h"
#include "platform/DebuggerOutput.h"

namespace platform {

bool writeToDebugger(const std::string& line) {
    ::OutputDebugStringW(win::wide(line).c_str());
    return true;
}

}  // namespace platform
