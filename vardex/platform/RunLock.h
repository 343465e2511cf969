#pragma once

#include <functional>
#include <string>
#include <variant>

#include "platform/DeviceRoots.h"

namespace vardex::platform {

// Keeps two vardex runs from working on the same manikins at once: each holds an flock on
// one file for its whole run. The kernel drops it when its holder ends in any way, so a
// run that died never blocks the next one.
class RunLock {
public:
    // Takes the lock on `path`, waiting as long as a live run holds it; `waiting` is called
    // once, before the wait, when it has to wait. The file is created readable and writable
    // for every user; a symbolic link or anything but a regular file is refused.
    static std::variant<RunLock, std::string> take(const std::string& path, const std::function<void()>& waiting);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();  // gives the lock back

private:
    explicit RunLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The run lock of the manikins below these roots: `<device folder>/shm/vardex-run.lock`, so
// /dev/shm on a real machine (every user of the computer) and a folder of its own for each
// simulated bench. The shm folder is made (sticky, writable for all) when it is missing.
std::string runLockPath(const DeviceRoots& roots);

}  // namespace vardex::platform
