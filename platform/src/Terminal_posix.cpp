#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/Terminal.h"

namespace platform {

std::optional<TerminalSize> inPlaceTerminal(StandardStream stream) {
    const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
    if (::isatty(fd) != 1) return std::nullopt;
    // A terminal that says it cannot move the cursor gets plain lines.
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return std::nullopt;
    TerminalSize size;
    winsize window{};
    if (::ioctl(fd, TIOCGWINSZ, &window) == 0) {
        if (window.ws_row > 0) size.rows = window.ws_row;
        if (window.ws_col > 0) size.columns = window.ws_col;
    }
    return size;
}

}  // namespace platform
