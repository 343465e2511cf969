// The lock of a lock file on Windows: a machine-wide named mutex named after the file, with
// the suite's rights (WinNamedObjects). The system gives a dead holder's mutex to the next
// waiter as abandoned, which is as good as free, just as the kernel drops a dead holder's
// flock elsewhere. A mutex belongs to the thread that took it: a lock is given back on the
// thread that took it (every holder of the suite takes and gives back on one thread).
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "WinNamedObjects.h"
#include "WinText.h"
#include "platform/LockFile.h"

namespace platform {
namespace {

std::wstring mutexName(const std::string& path) {
    std::wstring name = std::filesystem::path(win::wide(path)).filename().wstring();
    for (wchar_t& c : name) {
        if (c == L'\\') c = L'_';
    }
    return win::machineWideName(L"vardex-lock-" + name);
}

LockFileError openFailure(const win::NamedObject& opened, const std::wstring& name, const std::string& path) {
    using Outcome = win::NamedObject::Outcome;
    LockFileError error{LockFileError::Kind::System, EIO, path, win::namedObjectProblem(opened, name)};
    switch (opened.outcome) {
        case Outcome::OtherKind:
            error.kind = LockFileError::Kind::NotRegular;
            error.systemError = 0;
            break;
        case Outcome::LockedOut:
        case Outcome::ForeignDacl:
            error.kind = LockFileError::Kind::NoAccess;
            error.systemError = EACCES;
            break;
        case Outcome::Opened:
        case Outcome::Failed:
            break;
    }
    return error;
}

}  // namespace

std::string LockFileError::owner() const { return "another user of this computer"; }

std::variant<LockFile, LockFileError> LockFile::open(const std::string& path, const OpenCall&) {
    const std::wstring name = mutexName(path);
    win::NamedObject opened = win::openNamedObject(win::NamedObjectKind::Mutex, name);
    if (opened.outcome != win::NamedObject::Outcome::Opened) return openFailure(opened, name, path);
    return LockFile(path, std::move(opened.handle));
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
