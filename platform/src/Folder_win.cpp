/*
 * Answers the folder questions through the wide Win32 calls, turning UTF-8 text into UTF-16 first;
 * folderProblem builds on folderLengthProblem, and an empty string from either means no problem.
 */
#include <windows.h>

#include "WinText.h"
#include "platform/Folder.h"

namespace platform {

bool isRealFolder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // Junctions and symbolic links carry the reparse attribute themselves, so a link to a folder
    // gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::string folderLengthProblem(const std::string& path) {
    // A working folder, with the backslash Windows adds and the NUL, must fit in MAX_PATH
    // (SetCurrentDirectory and CreateProcess refuse longer ones, long-path setting or not).
    const std::size_t length = win::wide(path).size();
    // With MAX_PATH at 260, 258 UTF-16 units still pass, while 259 give the message.
    if (length <= MAX_PATH - 2) return {};
    return "its path is " + std::to_string(length) + " characters long, more than the " + std::to_string(MAX_PATH - 2) +
           " Windows allows for a program's working folder";
}

std::string folderProblem(const std::string& path) {
    // Length comes first, because a folder that exists can still be too long to work in.
    if (std::string tooLong = folderLengthProblem(path); !tooLong.empty()) return tooLong;
    const std::wstring name = win::wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win::systemMessage(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return win::systemMessage(ERROR_DIRECTORY);
    return {};
}

// The mode is ignored: with null security attributes the new folder inherits its access rights
// from its parent.
Expected<void> makeFolder(const std::filesystem::path& path, unsigned) {
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = ::GetLastError();
        return Error{win::systemMessage(error), static_cast<int>(error)};
    }
    return {};
}

}  // namespace platform
