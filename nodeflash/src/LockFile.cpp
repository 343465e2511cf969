#include "LockFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nodeflash {
namespace {

constexpr mode_t kEveryone = 0666;
// A file deleted between our two opens is created again; more rounds mean something is wrong.
constexpr int kOpenRounds = 5;

std::string systemError(int error) { return std::strerror(error); }

// "user NAME (uid N)", as far as it can be told.
std::string ownerOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "an unknown user";
    }
    const passwd* account = ::getpwuid(info.st_uid);
    const std::string uid = "uid " + std::to_string(info.st_uid);
    return account != nullptr ? "user " + std::string(account->pw_name) + " (" + uid + ")" : uid;
}

Error notRegular(const std::string& path) {
    return Error{"the lock file " + path + " is not a regular file; remove it (it is created again)"};
}

Error openFailure(const std::string& path, int error) {
    if (error == EISDIR) {
        return notRegular(path);
    }
    if (error == ELOOP) {
        return Error{"the lock file " + path +
                     " is a symbolic link, which is refused; remove the link (the locks create a real file)"};
    }
    if (error == EACCES || error == EPERM) {
        // Only its owner or root can mend it; the other operators need an administrator.
        return Error{"cannot open the lock file " + path + ": " + systemError(error) + "; it belongs to " +
                     ownerOf(path) +
                     ", who made it unusable for the other operators. Have an administrator remove it (sudo rm " +
                     path + "); an installed package makes it anew for everyone (systemd-tmpfiles --create vardex.conf)"};
    }
    return Error{"cannot open the lock file " + path + ": " + systemError(error) +
                 "; have an administrator remove it (it is created again)"};
}

}  // namespace

Expected<LockFile> LockFile::open(const std::string& path) {
    for (int round = 0; round < kOpenRounds; ++round) {
        // Creating exclusively tells whether this call made the file; an existing file is
        // opened without O_CREAT, which sticky shared folders allow for another owner's file.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kEveryone));
        const bool created = fd.valid();
        if (!created && errno == EEXIST) {
            fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.valid() && errno == ENOENT) {
                continue;
            }
        }
        if (!fd.valid()) {
            return openFailure(path, errno);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            return openFailure(path, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return notRegular(path);
        }
        // The umask must not keep other operators out.
        if (created && ::fchmod(fd.get(), kEveryone) != 0) {
            return Error{"cannot make the lock file " + path + " usable by everyone: " + systemError(errno)};
        }
        return LockFile(path, std::move(fd));
    }
    return Error{"cannot open the lock file " + path + ": it keeps disappearing; find the program that deletes it"};
}

Expected<bool> LockFile::tryLock() {
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            return Error{"cannot lock " + path_ + ": " + systemError(errno)};
        }
    }
}

}  // namespace nodeflash
