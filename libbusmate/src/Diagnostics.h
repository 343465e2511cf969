// Messages for the person running the program, on standard error. Each starts with the
// program's own name, so that a caller that collects several programs' errors can tell
// whose message it is.
#pragma once

#include <string>

namespace NV_CAN {

// Writes "<program>: <text>" and a line end in one piece.
void tellUser(const std::string& text);

}  // namespace NV_CAN
