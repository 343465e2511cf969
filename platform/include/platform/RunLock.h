#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/DeviceRoots.h"
#include "platform/LockFile.h"
#include "platform/UniqueFd.h"

namespace platform {

// Another live run holds the lock, and this one stopped waiting for it.
struct RunLockHeld {};

// Keeps two vardex runs from working on the same manikins at once: each holds an flock on
// one file for its whole run. The kernel drops it when its holder ends in any way, so a
// run that died never blocks the next one.
class RunLock {
public:
    // Asked before the first wait (with 0) and then at every poll with the time waited so
    // far; false stops waiting. Polls are kPollInterval apart, so a wait stays interruptible.
    using KeepWaiting = std::function<bool(std::chrono::milliseconds waited)>;
    static constexpr std::chrono::milliseconds kPollInterval{100};

    // Takes the lock on `path`. An existing file is opened as it is (never with O_CREAT,
    // which fs.protected_regular refuses for another user's file in /dev/shm); a missing
    // one is created readable and writable for every user. A symbolic link or anything
    // but a regular file is refused with the reason.
    static std::variant<RunLock, RunLockHeld, std::string> take(const std::string& path,
                                                                const KeepWaiting& keepWaiting);

    // Gives the lock back when it goes.

    RunLock(RunLock&&) noexcept = default;
    RunLock& operator=(RunLock&&) noexcept = default;
    ~RunLock();

private:
    explicit RunLock(LockFile file);
    std::optional<LockFile> file_;
};

// The opening sequence of the lock file over `open`: open the existing file without
// O_CREAT; when it is missing create it with O_EXCL; when another run created it in
// between, open it again. The descriptor, or -1 with the reason in `problem`. POSIX only: on
// Windows the run lock is a named mutex.
int openRunLockFile(const std::string& path, const OpenCall& open, std::string& problem);

// The run lock of the manikins below these roots: `<device folder>/shm/vardex-run.lock`, so
// /dev/shm on a real machine (every user of the computer) and a folder of its own for each
// simulated bench. The shm folder is made (sticky, writable for all) when it is missing.
std::string runLockPath(const DeviceRoots& roots);

}  // namespace platform
