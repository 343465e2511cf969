/*
 * Supplies the POSIX side of the run lock: its path under the device folder, the modes that let
 * different users share it, and the wording of failures. Both ways in, prepare for RunLock::take
 * and openRunLockFile for callers wanting a bare descriptor, open through LockFile and then widen
 * the file's mode.
 */
#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "RunLockForm.h"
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
            // A nonzero errno leaves the switch for the general message, which includes the
            // system's text.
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
    // Only the owner or root may change a mode, so another user's file is left alone. A file of
    // ours at 0644 becomes 0666, since fchmod, unlike creation, ignores the umask.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0777) != kLockFileMode) {
        (void)::fchmod(fd, kLockFileMode);
    }
}

}  // namespace

int openRunLockFile(const std::string& path, const OpenCall& open, std::string& problem) {
    auto opened = LockFile::open(path, open);
    if (const auto* error = std::get_if<LockFileError>(&opened)) {
        problem = openFailure(*error);
        return -1;
    }
    UniqueFd fd = std::get<LockFile>(opened).release();
    openUpOwnFile(fd.get());
    // The caller now owns the descriptor and must close it.
    return fd.release();
}

namespace run_lock_form {

void prepare(LockFile& file) { openUpOwnFile(file.handle().get()); }

// The qualification matters: a plain openFailure here would find this function itself and recurse
// without end.
std::string openFailure(const LockFileError& error) { return platform::openFailure(error); }

std::string takeFailure(const LockFile& file) { return failure("take", file.path(), file.lastError()); }

}  // namespace run_lock_form

std::string runLockPath(const DeviceRoots& roots) {
    const std::string folder = roots.devDir + "/shm";
    // The umask cuts mkdir's mode, 01777 to 01755 under 022, so chmod sets it again, but only on a
    // folder this call created.
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) (void)::chmod(folder.c_str(), kSharedFolderMode);
    return folder + "/" + lock_names::kRunLockFile;
}

}  // namespace platform
