// The bounds of one tool run. The longest legitimate run, a download into a node, takes
// well under a minute; a run past these limits is stopped rather than waited for.
#pragma once

#include <chrono>
#include <cstddef>

namespace nodeflash {

struct ToolLimits {
    std::chrono::milliseconds runLimit{std::chrono::minutes(5)};
    // After SIGTERM, the time the tool gets to give its locks back before SIGKILL.
    std::chrono::milliseconds stopGrace{std::chrono::seconds(3)};
    std::size_t outputCap = 4 * 1024 * 1024;  // standard output; more stops the tool
    std::size_t errorCap = 64 * 1024;         // standard error kept for the message; the rest is dropped
};

}  // namespace nodeflash
