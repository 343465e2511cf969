// The lines of a text as the files of the suite are read.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Split at '\n'; a final '\n' adds no empty line. With `textMode` a '\r' before a '\n'
// belongs to the line end (files read as text on Windows); otherwise it stays in the line.
std::vector<std::string> splitLines(const std::string& text, bool textMode);

}  // namespace platform
