// An flock on a file that every operator of the computer shares. The kernel drops the lock
// at any death of its holder, so a file that can be locked means that no live process
// holds it. Lock files sit in shared sticky folders and are never deleted. On Windows the
// lock is a machine-wide named mutex named after the file, which the system hands on as
// abandoned when its holder dies. A LockFile gives its lock back when it goes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "platform/NativeHandle.h"

namespace platform {

struct LockFileError {
    enum class Kind {
        SymbolicLink,    // refused: the locks make a real file
        NotRegular,      // a folder, pipe or device in its place
        NoAccess,        // another user made it unusable for the others
        KeepsVanishing,  // created and removed by someone else again and again
        System,          // any other failure; see systemError
    };
    Kind kind = Kind::System;
    int systemError = 0;
    std::string path;
    std::string detail;  // the system's own account of the failure, where it says more than errno

    // "it is a symbolic link", "it is not a regular file" or the system's text.
    std::string reason() const;
    // Whose the file is: "user NAME (uid N)", as far as it can be told.
    std::string owner() const;
};

// open(2) as the opening sequence uses it: the descriptor, or -1 with errno set.
using OpenCall = std::function<int(const std::string& path, int flags, unsigned mode)>;

class LockFile {
public:
    // Opens an existing file as it is, never with O_CREAT, which fs.protected_regular
    // refuses for another user's file in a sticky folder; a missing one is created with
    // O_EXCL, readable and writable for every user whatever the umask. A symbolic link or
    // anything but a regular file is refused. `open` stands in for open(2) in tests.
    static std::variant<LockFile, LockFileError> open(const std::string& path, const OpenCall& open = {});

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { unlock(); }

    enum class Attempt { Taken, HeldElsewhere, Failed };
    // Takes the exclusive lock without waiting; Failed leaves errno's value in lastError().
    Attempt tryLock();
    void unlock();

    // The open file (on Windows the named mutex that stands for it).
    const NativeHandle& handle() const { return handle_; }
    // Hands the open handle, locked or not, to the caller, and with it the lock.
    NativeHandle release() {
        locked_ = false;
        return std::move(handle_);
    }
    const std::string& path() const { return path_; }
    int lastError() const { return lastError_; }

private:
    LockFile(std::string path, NativeHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

    std::string path_;
    NativeHandle handle_;
    bool locked_ = false;
    int lastError_ = 0;
};

inline LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::move(other.handle_)),
      locked_(std::exchange(other.locked_, false)),
      lastError_(other.lastError_) {}

inline LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        unlock();
        path_ = std::move(other.path_);
        handle_ = std::move(other.handle_);
        locked_ = std::exchange(other.locked_, false);
        lastError_ = other.lastError_;
    }
    return *this;
}

}  // namespace platform
