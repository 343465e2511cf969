/*
 * Joins name, text and line end into one string before writing, then flushes standard error.
 */
#include "Diagnostics.h"

#include <cstdio>

#include "platform/Environment.h"

namespace NV_CAN {

void tellUser(const std::string& text) {
    const std::string line = platform::programShortName() + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace NV_CAN
