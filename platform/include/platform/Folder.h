// Folders looked at and made without following a link in their place.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Expected.h"

namespace platform {

// A folder itself, not a link to one.
bool isRealFolder(const std::filesystem::path& path);

// Why `path` (UTF-8) cannot be a program's working folder by its length alone: Windows
// enters no folder whose path has more than 258 characters. Empty when it can (always on
// POSIX systems).
std::string folderLengthProblem(const std::string& path);

// Why a program cannot be started in folder `path` (UTF-8), in the system's words: it is
// missing, no folder, cannot be entered or its name is too long; empty when none of these.
std::string folderProblem(const std::string& path);

// Makes the folder (its parent must exist) with `mode` as far as the umask lets it (POSIX
// only); one already there is no error.
Expected<void> makeFolder(const std::filesystem::path& path, unsigned mode);

}  // namespace platform
