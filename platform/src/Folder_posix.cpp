/*
 * Reports folder problems as text, empty when there is none; only makeFolder returns an Error,
 * which also carries the errno.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Folder.h"

namespace platform {

bool isRealFolder(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at a final symbolic link itself, so a link to a folder gives false.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderLengthProblem(const std::string&) { return {}; }

std::string folderProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    if (::access(path.c_str(), X_OK) != 0) return std::strerror(errno);
    return {};
}

Expected<void> makeFolder(const std::filesystem::path& path, unsigned mode) {
    // A name that already exists counts as success and keeps its mode.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return Error{std::strerror(errno), errno};
    }
    return {};
}

}  // namespace platform
