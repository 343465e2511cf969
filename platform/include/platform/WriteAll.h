#pragma once

#include <string_view>

namespace platform {

// Writes every byte to the open descriptor, going on after interruptions; 0, or the errno
// of the write that failed (ENOSPC when the system took no byte without saying why).
int writeAll(int fd, std::string_view bytes);

}  // namespace platform
