#include "SemaphoreFolder.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Folder.h"
#include "platform/LockFile.h"
#include "platform/NamedSemaphore.h"
#include "platform/PathText.h"
#include "platform/TreeRemoval.h"

namespace nodeflash {
namespace {

constexpr unsigned kFolderMode = 0777;

// How an administrator mends a lock file that only its owner may open, in this system's words.
std::string administratorRemoval(const std::string& path) {
#ifdef _WIN32
    return "Have an administrator delete it (del \"" + path +
           "\" in a command prompt run as administrator); the next run makes it anew for everyone";
#else
    return "Have an administrator remove it (sudo rm " + path +
           "); an installed package makes it anew for everyone (systemd-tmpfiles --create vardex.conf)";
#endif
}

// What stops the use of a lock file, and what to do about it.
std::string lockFileProblem(const platform::LockFileError& error) {
    using Kind = platform::LockFileError::Kind;
    const std::string& path = error.path;
    switch (error.kind) {
        case Kind::NotRegular:
            return "the lock file " + path + " is not a regular file; remove it (it is created again)";
        case Kind::SymbolicLink:
            return "the lock file " + path +
                   " is a symbolic link, which is refused; remove the link (the locks create a real file)";
        case Kind::NoAccess:
            // Only its owner or root can mend it; the other operators need an administrator.
            return "cannot open the lock file " + path + ": " + error.reason() + "; it belongs to " + error.owner() +
                   ", who made it unusable for the other operators. " + administratorRemoval(path);
        case Kind::KeepsVanishing:
            return "cannot open the lock file " + path + ": it keeps disappearing; find the program that deletes it";
        case Kind::System:
            break;
    }
    return "cannot open the lock file " + path + ": " + error.reason() +
           "; have an administrator remove it (it is created again)";
}

// Every lock file, each locked; empty when any of them is held by a live process. The locks
// taken before a return go back as `held` goes (on Windows a mutex would otherwise stay owned
// by this thread for as long as it runs).
Expected<std::vector<platform::LockFile>> lockAll(const std::vector<NamedLock>& locks) {
    std::vector<platform::LockFile> held;
    for (const NamedLock& lock : locks) {
        auto opened = platform::LockFile::open(lock.lockFile);
        if (const auto* error = std::get_if<platform::LockFileError>(&opened)) {
            return Error{lockFileProblem(*error)};
        }
        auto& file = std::get<platform::LockFile>(opened);
        switch (file.tryLock()) {
            case platform::LockFile::Attempt::Taken:
                break;
            case platform::LockFile::Attempt::HeldElsewhere:
                return std::vector<platform::LockFile>();
            case platform::LockFile::Attempt::Failed:
                return Error{"cannot lock " + lock.lockFile + ": " + std::strerror(file.lastError())};
        }
        held.push_back(std::move(file));
    }
    return held;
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
    if (auto removed = platform::removeTreeWithoutFollowingLinks(folder_);
        !removed && !platform::isRealFolder(folder_)) {
        return Error{"cannot clear the semaphore folder: " + removed.error().message};
    }
    for (const NamedLock& lock : locks_) {
        const int error = platform::removeNamedSemaphore(lock.semaphore);
        if (error != 0 && error != ENOENT && error != EACCES && error != EPERM) {
            return Error{"cannot remove the semaphore " + lock.semaphore + ": " + std::strerror(error)};
        }
    }
    return {};
}

// After a removal a fresh real folder must be in place; otherwise only a missing one is made.
Expected<void> SemaphoreFolder::createFolder(bool mustBeFresh) const {
    const std::string problem = "cannot create the semaphore folder " + platform::utf8Of(folder_) + ": ";
    std::error_code error;
    std::filesystem::create_directories(folder_.parent_path(), error);
    if (error) {
        return Error{problem + error.message()};
    }
    if (auto made = platform::makeFolder(folder_, kFolderMode); !made) {
        return Error{problem + made.error().message};
    }
    if (mustBeFresh && !platform::isRealFolder(folder_)) {
        return Error{problem + "something other than a folder is in its place"};
    }
    return {};
}

}  // namespace nodeflash
