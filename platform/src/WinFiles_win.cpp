/*
 * Bridges Win32 file handles and error codes to the C runtime's descriptors and errno values. The
 * three functions share no state and can be called in any order.
 */
#include "WinFiles.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace platform::win {

int errnoOf(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        // A file held open or locked by another process is reported like a denied access.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_INVALID_NAME:
            return EINVAL;
        // Codes without a counterpart above become a general input/output error, so a failure
        // never maps to 0.
        default:
            return EIO;
    }
}

std::optional<FileIdentity> identityOf(void* handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
    // The index comes in two 32-bit halves; the high half 1 and the low half 2 give 4294967298. An
    // index is unique only within its volume, so compare both fields.
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

int descriptorOf(void* handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    // Closing here means the caller gives up the handle whatever the outcome and must not close it
    // again.
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

}  // namespace platform::win
