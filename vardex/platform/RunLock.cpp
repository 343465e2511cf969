#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vardex::platform {
namespace {

constexpr mode_t kLockFileMode = 0666;
constexpr mode_t kSharedFolderMode = 01777;

std::string failure(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " the run lock " + path + ": " + std::strerror(error);
}

// Opens (creating) the lock file; the descriptor, or -1 with the reason.
int openLockFile(const std::string& path, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (fd < 0) {
        problem = errno == ELOOP ? "the run lock " + path + " is a symbolic link; remove it"
                                 : failure("open", path, errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "the run lock " + path + " is not a regular file; remove it";
        return -1;
    }
    // Every operator of the computer must be able to take it, whatever the umask.
    if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != kLockFileMode) (void)::fchmod(fd, kLockFileMode);
    return fd;
}

bool lockWithoutWaiting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool lockWaiting(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

std::variant<RunLock, std::string> RunLock::take(const std::string& path, const std::function<void()>& waiting) {
    std::string problem;
    const int fd = openLockFile(path, problem);
    if (fd < 0) return problem;
    if (lockWithoutWaiting(fd)) return RunLock(fd);
    const int error = errno;
    if (error != EWOULDBLOCK) {
        ::close(fd);
        return failure("take", path, error);
    }
    if (waiting) waiting();
    if (!lockWaiting(fd)) {
        const int waitError = errno;
        ::close(fd);
        return failure("take", path, waitError);
    }
    return RunLock(fd);
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string runLockPath(const DeviceRoots& roots) {
    const std::string folder = roots.devDir + "/shm";
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) (void)::chmod(folder.c_str(), kSharedFolderMode);
    return folder + "/vardex-run.lock";
}

}  // namespace vardex::platform
