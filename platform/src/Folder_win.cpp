/*
 * Makes folders and recognises real ones by their attributes; junctions and symbolic links carry
 * the reparse flag and do not count.
 */
#include <windows.h>

#include "WinText.h"
#include "platform/Folder.h"

namespace platform {

bool isRealFolder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The mode has no effect here; a new folder gets default security, and an existing name counts as
// success.
Expected<void> makeFolder(const std::filesystem::path& path, unsigned) {
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = ::GetLastError();
        return Error{win::systemMessage(error), static_cast<int>(error)};
    }
    return {};
}

}  // namespace platform
