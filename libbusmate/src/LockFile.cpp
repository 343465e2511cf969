#include "LockFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace NV_CAN {

namespace {

// A planted pipe or device in its place must neither block the open nor become our terminal.
constexpr int OPEN_FLAGS = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t SHARED_MODE = 0666;

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor = -1;
    do {
        descriptor = ::open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// "user NAME (uid N)", as far as it can be told.
std::string ownerOf(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) {
        return "an unknown user";
    }
    const passwd* account = ::getpwuid(status.st_uid);
    const std::string uid = "uid " + std::to_string(status.st_uid);
    return account != nullptr ? "user " + std::string(account->pw_name) + " (" + uid + ")" : uid;
}

}  // namespace

LockFile::LockFile(const std::string& path)
{
    open(path);
}

LockFile::~LockFile()
{
    unlock();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void LockFile::open(const std::string& path)
{
    int descriptor = openRetrying(path.c_str(), OPEN_FLAGS);
    if (descriptor < 0 && errno == ENOENT) {
        // Exclusive creation tells whether this call made it, and so must open it to all.
        descriptor = openRetrying(path.c_str(), OPEN_FLAGS | O_CREAT | O_EXCL, SHARED_MODE);
        if (descriptor >= 0) {
            (void)::fchmod(descriptor, SHARED_MODE);
        } else if (errno == EEXIST) {
            descriptor = openRetrying(path.c_str(), OPEN_FLAGS);
        }
    }
    if (descriptor < 0) {
        const int error = errno;
        problem_ = error == ELOOP ? "it is a symbolic link" : std::strerror(error);
        if (error == EACCES || error == EPERM) {
            // Only its owner or root can open it up again; say whose it is.
            problem_ += "; it belongs to " + ownerOf(path) + ", who made it unusable for the other operators";
        }
        return;
    }
    struct stat status{};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem_ = "it is not a regular file";
        ::close(descriptor);
        return;
    }
    descriptor_ = descriptor;
}

LockFile::Attempt LockFile::tryLock()
{
    if (locked_) {
        return Attempt::Taken;
    }
    if (descriptor_ < 0) {
        return Attempt::Failed;
    }
    int result = -1;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        locked_ = true;
        return Attempt::Taken;
    }
    if (errno == EWOULDBLOCK) {
        return Attempt::HeldElsewhere;
    }
    problem_ = std::strerror(errno);
    return Attempt::Failed;
}

void LockFile::unlock()
{
    if (locked_) {
        (void)::flock(descriptor_, LOCK_UN);
        locked_ = false;
    }
}

}  // namespace NV_CAN
