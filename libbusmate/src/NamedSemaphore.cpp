/*
 * Wraps one POSIX named semaphore and remembers whether this object holds it. The constructor
 * opens or creates it; take() and adopt() mark it held through held_locks, so that a termination
 * signal can post it. release() undoes either one, and the destructor releases before it closes
 * the handle.
 */
#include "NamedSemaphore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "HeldLocks.h"

namespace NV_CAN {

namespace {

constexpr mode_t SHARED_MODE = 0666;

sem_t* openOrCreate(const std::string& name) {
    sem_t* semaphore = sem_open(name.c_str(), 0);
    if (semaphore != SEM_FAILED || errno != ENOENT) {
        return semaphore;
    }
    // The umask would take the other operators' rights away; it is process-wide, so it is
    // cleared only around the creation.
    const mode_t previous = umask(0);
    // Without O_EXCL, a semaphore that another process made since the first sem_open is opened as
    // it is; mode and value 1 then have no effect.
    semaphore = sem_open(name.c_str(), O_CREAT, SHARED_MODE, 1);
    const int error = errno;
    umask(previous);
    // The constructor builds problem_ from errno, so the result of sem_open is put back after
    // umask().
    errno = error;
    return semaphore;
}

}  // namespace

NamedSemaphore::NamedSemaphore(const std::string& name) {
    sem_t* semaphore = openOrCreate(name);
    if (semaphore == SEM_FAILED) {
        problem_ = std::strerror(errno);
        return;
    }
    semaphore_ = semaphore;
}

NamedSemaphore::~NamedSemaphore() {
    release();
    if (semaphore_ != nullptr) {
        sem_close(semaphore_);
    }
}

bool NamedSemaphore::take(std::chrono::nanoseconds bound) {
    // A second take() returns true without waiting, since waiting on its own semaphore would only
    // time out.
    if (semaphore_ == nullptr || held_) {
        return held_;
    }
    held_ = held_locks::acquireWithin(semaphore_, bound);
    return held_;
}

void NamedSemaphore::adopt() {
    if (semaphore_ == nullptr || held_) {
        return;
    }
    held_locks::adopt(semaphore_);
    held_ = true;
}

void NamedSemaphore::release() {
    if (!held_) {
        return;
    }
    held_locks::release(semaphore_);
    held_ = false;
}

}  // namespace NV_CAN
