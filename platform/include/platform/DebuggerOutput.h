#pragma once

#include <string>

namespace platform {

// Writes `line` to the system's debugger output stream, where it has one (Windows:
// OutputDebugString); false where it has none and the caller writes it elsewhere.
bool writeToDebugger(const std::string& line);

}  // namespace platform
