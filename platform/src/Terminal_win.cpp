#include <windows.h>

#include "platform/Terminal.h"

namespace platform {

std::optional<TerminalSize> inPlaceTerminal(StandardStream stream) {
    const HANDLE console = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (console == nullptr || console == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD mode = 0;
    // A file or a pipe has no console mode.
    if (!::GetConsoleMode(console, &mode)) return std::nullopt;
    // Consoles before Windows 10 have no virtual terminal sequences: plain lines there.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        !::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return std::nullopt;
    }
    TerminalSize size;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(console, &info)) {
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (rows > 0) size.rows = rows;
        if (columns > 0) size.columns = columns;
    }
    return size;
}

}  // namespace platform
