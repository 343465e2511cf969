// The POSIX named semaphore of a cross-process lock (initial value 1). It stays because
// other tools use it; its lock file (LockFile) is what tells a live holder from a dead one.
#pragma once

#include <semaphore.h>

#include <chrono>
#include <string>

namespace NV_CAN {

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
    sem_t* semaphore_ = nullptr;
    bool held_ = false;
    std::string problem_;
};

}  // namespace NV_CAN
