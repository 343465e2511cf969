// A lock file paired with one of the tool's named semaphores. Every process that holds
// the semaphore holds an flock on this file too, and the kernel drops that flock at any
// death: a lock file that can be locked means that no live process holds the semaphore.
// Lock files are shared by every operator of the PC and are never deleted.
#pragma once

#include <string>

#include "Expected.h"
#include "UniqueFd.h"

namespace nodeflash {

class LockFile {
public:
    // Opens (or creates, readable and writable for everyone) the lock file at `path`; a
    // symbolic link or anything but a regular file is refused.
    static Expected<LockFile> open(const std::string& path);

    // True when the exclusive lock was taken at once; false when a live process holds it.
    // The lock is held until this object goes.
    Expected<bool> tryLock();

private:
    LockFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    UniqueFd fd_;
};

}  // namespace nodeflash
