// A POSIX named semaphore used as a cross-process lock (initial value 1).
#pragma once

#include <semaphore.h>

#include <string>

namespace NV_CAN {

class NamedSemaphore {
public:
    // Opens or creates the semaphore. If that is impossible a warning goes to standard
    // error and the lock is skipped: work goes on unserialized rather than never.
    explicit NamedSemaphore(std::string name);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    bool isOpen() const { return semaphore_ != nullptr; }
    // Blocks while another holder has it.
    void acquire();
    void release();

private:
    std::string name_;
    sem_t* semaphore_ = nullptr;
    bool held_ = false;
};

// Holds a NamedSemaphore for one scope.
class SemaphoreGuard {
public:
    explicit SemaphoreGuard(NamedSemaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
    ~SemaphoreGuard() { semaphore_.release(); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    NamedSemaphore& semaphore_;
};

}  // namespace NV_CAN
