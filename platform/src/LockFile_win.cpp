// The lock of a lock file on Windows: a named mutex of the session, named after the file.
// The system gives a dead holder's mutex to the next waiter as abandoned, which is as good
// as free, just as the kernel drops a dead holder's flock elsewhere.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "WinText.h"
#include "platform/LockFile.h"

namespace platform {
namespace {

std::wstring mutexName(const std::string& path) {
    std::string name = std::filesystem::path(win::wide(path)).filename().string();
    for (char& c : name) {
        if (c == '\\') c = '_';
    }
    return L"Local\\vardex-lock-" + win::wide(name);
}

}  // namespace

std::string LockFileError::reason() const {
    switch (kind) {
        case Kind::SymbolicLink:
            return "it is a symbolic link";
        case Kind::NotRegular:
            return "another kind of object has its name";
        case Kind::KeepsVanishing:
            return "it keeps being created and removed";
        case Kind::NoAccess:
        case Kind::System:
            break;
    }
    return std::strerror(systemError);
}

std::string LockFileError::owner() const { return "another user of this session"; }

std::variant<LockFile, LockFileError> LockFile::open(const std::string& path, const OpenCall&) {
    const std::wstring name = mutexName(path);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_HANDLE) return LockFileError{LockFileError::Kind::NotRegular, 0, path};
        return LockFileError{error == ERROR_ACCESS_DENIED ? LockFileError::Kind::NoAccess : LockFileError::Kind::System,
                             error == ERROR_ACCESS_DENIED ? EACCES : EIO, path};
    }
    return LockFile(path, UniqueHandle(mutex));
}

LockFile::Attempt LockFile::tryLock() {
    // A mutex is taken again by its own holder; the lock is not.
    if (locked_) return Attempt::Taken;
    switch (::WaitForSingleObject(handle_.get(), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            locked_ = true;
            return Attempt::Taken;
        case WAIT_TIMEOUT:
            return Attempt::HeldElsewhere;
        default:
            lastError_ = EIO;
            return Attempt::Failed;
    }
}

void LockFile::unlock() {
    if (locked_ && handle_.valid()) ::ReleaseMutex(handle_.get());
    locked_ = false;
}

}  // namespace platform
