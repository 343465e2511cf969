#pragma once
// Whether a standard stream is a terminal that redraws lines in place (VT100 cursor
// movement), and how large its window is. A file, a pipe or a dumb terminal is not one.
#include <optional>

namespace platform {

enum class StandardStream { output, error };

struct TerminalSize {
    int rows = 24;
    int columns = 80;
};

// The window's size when `stream` is such a terminal (on Windows, a console that accepts
// virtual terminal sequences, which this turns on); nothing otherwise.
std::optional<TerminalSize> inPlaceTerminal(StandardStream stream);

}  // namespace platform
