// Reparse points (symbolic links, junctions) are removed as entries; what they point at is
// never entered.
#include <windows.h>

#include <string>

#include "WinText.h"
#include "platform/TreeRemoval.h"

namespace platform {
namespace {

// The system code is kept in the Error beside the text, so callers need not parse the message.
Error failure(const std::string& what, const std::wstring& path, DWORD error) {
    return Error{"cannot " + what + " " + win::narrow(path) + ": " + win::systemMessage(error),
                 static_cast<int>(error)};
}

// Works depth first: a real folder is emptied by recursion before it is removed itself. A path
// that does not exist is a success.
Expected<void> removeEntry(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return failure("look at", path, error);
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Windows refuses to delete a file marked read-only, so the mark is cleared before the removal
    // below.
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (folder && !link) {
        WIN32_FIND_DATAW entry{};
        // A failed listing is not reported here; RemoveDirectoryW below then fails if the folder
        // still holds anything.
        HANDLE listing = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (listing != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                // `continue` in a do-while still evaluates the condition, so the listing moves on
                // to the next entry.
                if (name == L"." || name == L"..") continue;
                if (Expected<void> removed = removeEntry(path + L"\\" + name); !removed) {
                    ::FindClose(listing);
                    return removed;
                }
            } while (::FindNextFileW(listing, &entry));
            ::FindClose(listing);
        }
    }
    // A link to a folder carries the directory attribute too and needs RemoveDirectoryW, which
    // takes away only the link.
    const bool removed = folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (!removed) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return failure("remove", path, error);
    }
    return {};
}

}  // namespace

Expected<void> removeTreeWithoutFollowingLinks(const std::filesystem::path& path) {
    std::wstring wide = path.wstring();
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    return removeEntry(wide);
}

}  // namespace platform
