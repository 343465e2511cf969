// File helpers shared by the Windows forms of the file concepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::win {

// The nearest errno value of a Windows error code, which callers word their messages from.
int errnoOf(unsigned long error);

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};
// Volume and file index of an open file.
std::optional<FileIdentity> identityOf(void* handle);

// A descriptor of the C runtime for `handle` (binary), which then owns it; -1 on failure,
// when the handle is closed.
int descriptorOf(void* handle, int flags);

}  // namespace platform::win
