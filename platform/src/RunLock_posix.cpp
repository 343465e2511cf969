/*
 * Takes a file lock for the length of a run and words each failure as a sentence. RunLock::take
 * opens the file, widens its modes, then polls the lock until it is taken, fails, or the caller's
 * callback declines to wait longer. The RunLock it returns owns the file and unlocks it on
 * destruction. openRunLockFile shares the opening steps but takes no lock.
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

#include "platform/LockFile.h"
#include "platform/LockNames.h"

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0666;
constexpr mode_t kSharedFolderMode = 01777;

std::string failure(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " the run lock " + path + ": " + std::strerror(error);
}

std::string openFailure(const LockFileError& error) {
    switch (error.kind) {
        case LockFileError::Kind::SymbolicLink:
            return "the run lock " + error.path + " is a symbolic link; remove it";
        case LockFileError::Kind::NotRegular:
            if (error.systemError != 0) break;  // a folder refused by open itself
            return "the run lock " + error.path + " is not a regular file; remove it";
        case LockFileError::Kind::KeepsVanishing:
            return "cannot open the run lock " + error.path +
                   ": it keeps being created and removed; find out what removes it";
        case LockFileError::Kind::NoAccess:
        case LockFileError::Kind::System:
            break;
    }
    return failure("open", error.path, error.systemError);
}

// A file of ours left with narrower modes by an older run is opened up for every operator.
void openUpOwnFile(int fd) {
    struct stat info {};
    // The umask may have narrowed the mode at creation, and only the owner or root may change it,
    // hence the uid test. A file at 0644 is changed; one at 0666 is left alone.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0777) != kLockFileMode) {
        (void)::fchmod(fd, kLockFileMode);
    }
}

}  // namespace

// Returns a descriptor that the caller must close, or -1 with problem set; on success problem is
// left untouched.
int openRunLockFile(const std::string& path, const OpenCall& open, std::string& problem) {
    auto opened = LockFile::open(path, open);
    if (const auto* error = std::get_if<LockFileError>(&opened)) {
        problem = openFailure(*error);
        return -1;
    }
    UniqueFd fd = std::get<LockFile>(opened).release();
    openUpOwnFile(fd.get());
    return fd.release();
}

std::variant<RunLock, RunLockHeld, std::string> RunLock::take(const std::string& path, const KeepWaiting& keepWaiting) {
    auto opened = LockFile::open(path);
    if (const auto* error = std::get_if<LockFileError>(&opened)) return openFailure(*error);
    LockFile& file = std::get<LockFile>(opened);
    openUpOwnFile(file.handle().get());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        switch (file.tryLock()) {
            case LockFile::Attempt::Taken:
                return RunLock(std::move(file));
            case LockFile::Attempt::Failed:
                return failure("take", path, file.lastError());
            case LockFile::Attempt::HeldElsewhere:
                break;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Without a callback there is a single try. The callback runs only after a failed try,
        // first with about 0 ms.
        if (!keepWaiting || !keepWaiting(waited)) return RunLockHeld{};
        std::this_thread::sleep_for(kPollInterval);
    }
}

RunLock::RunLock(LockFile file) : file_(std::move(file)) {}

RunLock::~RunLock() {
    if (file_) file_->unlock();
}

std::string runLockPath(const DeviceRoots& roots) {
    const std::string folder = roots.devDir + "/shm";
    // The umask cuts mkdir's mode, so 022 would turn 01777 into 01755; chmod restores it. An
    // existing folder makes mkdir fail and keeps its modes.
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) (void)::chmod(folder.c_str(), kSharedFolderMode);
    return folder + "/" + lock_names::kRunLockFile;
}

}  // namespace platform
