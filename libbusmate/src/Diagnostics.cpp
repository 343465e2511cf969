#include "Diagnostics.h"

#include <errno.h>

#include <cstdio>

namespace NV_CAN {

void tellUser(const std::string& text) {
    const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace NV_CAN
