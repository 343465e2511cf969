// The folder in which the tool keeps its named semaphores, and the semaphores themselves.
// Clearing means that a tool run that was killed while holding a semaphore never blocks
// the next run; it must never take a semaphore from a process that is still alive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PlatformTypes.h"

namespace nodeflash {

// A named semaphore and the lock file that every live holder of it holds locked.
struct NamedLock {
    std::string semaphore;
    std::string lockFile;
};

class SemaphoreFolder {
public:
    // `folder` may end in a separator; the folder itself is meant, never a link's target.
    SemaphoreFolder(const std::filesystem::path& folder, std::vector<NamedLock> locks);

    // When no live process holds any of the lock files: removes the folder with everything
    // in it (never following a link), creates it again with any missing parents and unlinks
    // the semaphores. When one is held, nothing is removed. Either way the folder exists after.
    Expected<void> clear() const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    Expected<void> removeLeftovers() const;
    Expected<void> createFolder(bool mustBeFresh) const;

    std::filesystem::path folder_;
    std::vector<NamedLock> locks_;
};

}  // namespace nodeflash
