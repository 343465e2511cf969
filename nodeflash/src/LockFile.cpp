#include "LockFile.h"

#include <fcntl.h>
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
    return Error{"cannot open the lock file " + path + ": " + systemError(error) +
                 "; it must be a regular file that every user may read and write (chmod 666 " + path + ")"};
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
