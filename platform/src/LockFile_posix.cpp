#include "platform/LockFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kEveryone = 0666;
// A planted pipe or device in its place must neither block the open nor become our terminal.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// Creations and removals by others between our two opens; more than a few means something
// keeps playing with the path.
constexpr int kOpenRounds = 8;

int systemOpen(const std::string& path, int flags, unsigned mode) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

LockFileError failure(const std::string& path, int error) {
    switch (error) {
        case ELOOP:
            return {LockFileError::Kind::SymbolicLink, error, path, {}};
        case EISDIR:
            return {LockFileError::Kind::NotRegular, error, path, {}};
        case EACCES:
        case EPERM:
            return {LockFileError::Kind::NoAccess, error, path, {}};
        default:
            return {LockFileError::Kind::System, error, path, {}};
    }
}

}  // namespace

std::string LockFileError::owner() const {
    struct stat info {};
    // lstat, so that for a symbolic link the owner of the link itself is named, not that of its
    // target.
    if (::lstat(path.c_str(), &info) != 0) {
        return "an unknown user";
    }
    const passwd* account = ::getpwuid(info.st_uid);
    const std::string uid = "uid " + std::to_string(info.st_uid);
    return account != nullptr ? "user " + std::string(account->pw_name) + " (" + uid + ")" : uid;
}

std::variant<LockFile, LockFileError> LockFile::open(const std::string& path, const OpenCall& open) {
    const OpenCall& call = open ? open : OpenCall(systemOpen);
    for (int round = 0; round < kOpenRounds; ++round) {
        UniqueFd fd(call(path, kOpenFlags, 0));
        bool created = false;
        if (!fd.valid() && errno == ENOENT) {
            fd.reset(call(path, kOpenFlags | O_CREAT | O_EXCL, kEveryone));
            created = fd.valid();
            if (!fd.valid() && errno == EEXIST) {
                continue;  // another run made it in between: open it as it is
            }
        }
        if (!fd.valid()) {
            return failure(path, errno);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            return failure(path, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return LockFileError{LockFileError::Kind::NotRegular, 0, path, {}};
        }
        // The umask must not keep other operators out.
        if (created && ::fchmod(fd.get(), kEveryone) != 0) {
            return failure(path, errno);
        }
        return LockFile(path, std::move(fd));
    }
    return LockFileError{LockFileError::Kind::KeepsVanishing, 0, path, {}};
}

// The lock belongs to the open file description: a repeated call on this object succeeds again,
// while a second open() of the same path gets HeldElsewhere, even within this process.
LockFile::Attempt LockFile::tryLock() {
    for (;;) {
        if (::flock(handle_.get(), LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return Attempt::Taken;
        }
        if (errno == EWOULDBLOCK) {
            return Attempt::HeldElsewhere;
        }
        if (errno != EINTR) {
            lastError_ = errno;
            return Attempt::Failed;
        }
    }
}

void LockFile::unlock() {
    if (locked_) (void)::flock(handle_.get(), LOCK_UN);
    locked_ = false;
}

}  // namespace platform
