#include "SemaphoreFolder.h"

#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "LockFile.h"
#include "TreeRemoval.h"

namespace nodeflash {
namespace {

constexpr mode_t kFolderMode = 0777;

// Every lock file, each locked; empty when any of them is held by a live process.
Expected<std::vector<LockFile>> lockAll(const std::vector<NamedLock>& locks) {
    std::vector<LockFile> held;
    for (const NamedLock& lock : locks) {
        auto file = LockFile::open(lock.lockFile);
        if (!file) {
            return file.error();
        }
        auto locked = file->tryLock();
        if (!locked) {
            return locked.error();
        }
        if (!*locked) {
            return std::vector<LockFile>();
        }
        held.push_back(std::move(*file));
    }
    return held;
}

bool isRealFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    return normal.has_filename() || !normal.has_parent_path() ? normal : normal.parent_path();
}

}  // namespace

SemaphoreFolder::SemaphoreFolder(const std::filesystem::path& folder, std::vector<NamedLock> locks)
    : folder_(withoutTrailingSeparator(folder)), locks_(std::move(locks)) {}

Expected<void> SemaphoreFolder::clear() const {
    auto held = lockAll(locks_);
    if (!held) {
        return Error{"cannot clear the tool's locks: " + held.error().message};
    }
    const bool nobodyHoldsThem = held->size() == locks_.size();
    if (nobodyHoldsThem) {
        if (auto removed = removeLeftovers(); !removed) {
            return removed;
        }
    }
    // The locks are given back as `held` goes.
    return createFolder(nobodyHoldsThem);
}

// On a computer with several operators, what another one left may not be ours to remove:
// a folder made by someone else stays as long as it is a real folder, and a semaphore of
// another owner stays too. Both are shared (our tools make them usable by everyone), and a
// semaphore its dead holder left taken is taken over by the tool after its wait.
Expected<void> SemaphoreFolder::removeLeftovers() const {
    if (auto removed = removeTreeWithoutFollowingLinks(folder_); !removed && !isRealFolder(folder_)) {
        return Error{"cannot clear the semaphore folder: " + removed.error().message};
    }
    for (const NamedLock& lock : locks_) {
        if (::sem_unlink(lock.semaphore.c_str()) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM) {
            return Error{"cannot remove the semaphore " + lock.semaphore + ": " + std::strerror(errno)};
        }
    }
    return {};
}

// After a removal a fresh real folder must be in place; otherwise only a missing one is made.
Expected<void> SemaphoreFolder::createFolder(bool mustBeFresh) const {
    const std::string problem = "cannot create the semaphore folder " + folder_.string() + ": ";
    std::error_code error;
    std::filesystem::create_directories(folder_.parent_path(), error);
    if (error) {
        return Error{problem + error.message()};
    }
    if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return Error{problem + std::strerror(errno)};
    }
    struct stat info {};
    if (mustBeFresh && (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        return Error{problem + "something other than a folder is in its place"};
    }
    return {};
}

}  // namespace nodeflash
