// A lock shared by every program on the PC that speaks to the manikin's CAN bus: the named
// semaphore other tools know, guarded by a lock file that the kernel gives back at any
// death of its holder. A live holder is waited for (saying so after a while, and giving up
// after a bound); a holder that died never blocks the next run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LockNames.h"
#include "platform/LockFile.h"
#include "platform/NamedSemaphore.h"

namespace NV_CAN {

struct LockTimings {
    std::chrono::milliseconds retry{20};             // between two tries of the lock file
    std::chrono::milliseconds announceAfter{3000};   // waiting longer than this is said once
    std::chrono::milliseconds semaphoreBound{5000};  // a semaphore taken longer was left by the dead
    // A live holder keeps the lock file for a tool run at most (nodeflash stops longer ones);
    // waiting longer than that means it hangs, and the wait gives up.
    std::chrono::milliseconds holderBound{std::chrono::minutes(10)};
};

class CrossProcessLock {
public:
    using Say = std::function<void(const std::string&)>;

    // Opens the lock file at once; messages go to `say` (standard error by default).
    explicit CrossProcessLock(LockNames names, LockTimings timings = {}, Say say = {});
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // False when a live holder kept the lock past holderBound (said through `say`).
    bool acquire();
    // Posts the semaphore, then lets the lock file go.
    void release();
    bool held() const { return held_; }

private:
    bool takeLockFile();
    void takeSemaphore();
    void fileFailed(const std::string& reason);
    std::string title() const;

    LockNames names_;
    LockTimings timings_;
    Say say_;
    std::optional<platform::LockFile> file_;  // empty when it cannot be used
    bool fileUsable_ = true;
    std::unique_ptr<platform::NamedSemaphore> semaphore_;
    bool semaphoreProblemTold_ = false;
    bool held_ = false;
};

// Holds a CrossProcessLock for one scope, when it could be had.
class CrossProcessLockGuard {
public:
    explicit CrossProcessLockGuard(CrossProcessLock& lock) : lock_(lock), held_(lock_.acquire()) {}
    ~CrossProcessLockGuard() {
        if (held_) lock_.release();
    }
    CrossProcessLockGuard(const CrossProcessLockGuard&) = delete;
    CrossProcessLockGuard& operator=(const CrossProcessLockGuard&) = delete;

    bool held() const { return held_; }

private:
    CrossProcessLock& lock_;
    bool held_;
};

}  // namespace NV_CAN
