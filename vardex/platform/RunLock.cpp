/*
 * Opens a lock file without following a link in its place, then polls a non-blocking flock on it
 * until the lock is free or the caller's callback declines to wait longer. The descriptor passes
 * from openRunLockFile through RunLock::take into the RunLock object, whose destructor closes it
 * and so gives up the lock. Failures come back as text, while giving up on a held lock is a result
 * of its own. runLockPath also makes the folder, so it has to run before take when that folder may
 * be missing.
 */
#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace vardex::platform {
namespace {

constexpr mode_t kLockFileMode = 0666;
constexpr mode_t kSharedFolderMode = 01777;
// Creations and removals by others between our two opens; more than a few means
// something keeps playing with the path.
constexpr int kOpenAttempts = 8;
// O_NOFOLLOW makes a link as the last path component fail with ELOOP. O_CLOEXEC keeps the
// descriptor from programs started by this one, which would otherwise hold the lock after this
// process ends.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;

std::string failure(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " the run lock " + path + ": " + std::strerror(error);
}

std::string openFailure(const std::string& path, int error) {
    return error == ELOOP ? "the run lock " + path + " is a symbolic link; remove it" : failure("open", path, error);
}

// The opened file must be a regular file; ours is made usable for every operator.
int checkedLockFile(int fd, const std::string& path, std::string& problem) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "the run lock " + path + " is not a regular file; remove it";
        return -1;
    }
    // The umask cuts the mode given to open, so 0666 under umask 077 arrives as 0600 and is
    // widened here. An ordinary user may change only their own files, hence the owner check.
    if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != kLockFileMode) (void)::fchmod(fd, kLockFileMode);
    return fd;
}

int systemOpen(const std::string& path, int flags, unsigned mode) {
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

bool lockWithoutWaiting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

int openRunLockFile(const std::string& path, const OpenCall& open, std::string& problem) {
    // ENOENT followed by EEXIST means that someone created the file between the two opens, so the
    // next round opens theirs.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = open(path, kOpenFlags, 0);
        if (fd >= 0) return checkedLockFile(fd, path, problem);
        if (errno != ENOENT) {
            problem = openFailure(path, errno);
            return -1;
        }
        fd = open(path, kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0) return checkedLockFile(fd, path, problem);
        if (errno != EEXIST) {
            problem = openFailure(path, errno);
            return -1;
        }
    }
    problem = "cannot open the run lock " + path + ": it keeps being created and removed; find out what removes it";
    return -1;
}

std::variant<RunLock, RunLockHeld, std::string> RunLock::take(const std::string& path, const KeepWaiting& keepWaiting) {
    std::string problem;
    const int fd = openRunLockFile(path, systemOpen, problem);
    if (fd < 0) return problem;
    const auto start = std::chrono::steady_clock::now();
    while (!lockWithoutWaiting(fd)) {
        // Saved at once, because close and the callback may overwrite errno.
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return failure("take", path, error);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Without a callback there is no waiting: the first refusal already returns RunLockHeld.
        if (!keepWaiting || !keepWaiting(waited)) {
            ::close(fd);
            return RunLockHeld{};
        }
        std::this_thread::sleep_for(kPollInterval);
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

// The file stays in place. Unlinking it would let one run lock the removed file while another
// locks a new one.
RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string runLockPath(const DeviceRoots& roots) {
    const std::string folder = roots.devDir + "/shm";
    // chmod restores the bits that the umask took from mkdir. It is skipped when mkdir fails, so
    // an existing folder keeps its mode.
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) (void)::chmod(folder.c_str(), kSharedFolderMode);
    return folder + "/vardex-run.lock";
}

}  // namespace vardex::platform
