/*
 * Writes a whole buffer to a descriptor, resuming after short or interrupted writes, and returns 0
 * or an errno value.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/WriteAll.h"

namespace platform {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this, a write that makes no progress would loop for ever.
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace platform
