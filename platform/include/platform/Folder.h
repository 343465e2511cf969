// Folders looked at and made without following a link in their place.
#pragma once

#include <filesystem>

#include "platform/Expected.h"

namespace platform {

// A folder itself, not a link to one.
bool isRealFolder(const std::filesystem::path& path);

// Makes the folder (its parent must exist) with `mode` as far as the umask lets it (POSIX
// only); one already there is no error.
Expected<void> makeFolder(const std::filesystem::path& path, unsigned mode);

}  // namespace platform
