/*
 * Writes a whole buffer to a descriptor, continuing after partial writes, and returns 0 or an
 * errno value.
 */
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/WriteAll.h"

namespace platform {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // At most 1 GiB per call, so the count written fits _write's int result.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(fd, bytes.data(), chunk);
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace platform
