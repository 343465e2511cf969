// The named semaphore of a cross-process lock (initial value 1). It stays because other
// tools use it; its lock file (LockFile) is what tells a live holder from a dead one.
#pragma once

#include <chrono>
#include <string>

namespace platform {

class NamedSemaphore {
public:
    // Opens the semaphore, creating it with mode 0666 whatever the umask, so that every
    // operator on the PC can take it. When that is impossible, isOpen() is false and
    // problem() says why.
    explicit NamedSemaphore(const std::string& name);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    bool isOpen() const { return semaphore_ != nullptr; }
    const std::string& problem() const { return problem_; }
    bool held() const { return held_; }

    // Takes it within `bound`; false when it stayed taken.
    bool take(std::chrono::nanoseconds bound);
    // Becomes the holder of a semaphore whose holder died holding it.
    void adopt();
    void release();

private:
    void* semaphore_ = nullptr;  // the system's handle
    bool held_ = false;
    std::string problem_;
};

// Gives back every named semaphore this process holds; async-signal-safe, for the handler
// of a termination signal.
void releaseHeldSemaphoresFromSignal();

// Removes the semaphore's name, so that the next user creates it anew; 0, or the errno.
int removeNamedSemaphore(const std::string& name);

}  // namespace platform
