/*
 * Wraps a named POSIX semaphore, created with value 1 if absent, as a lock between processes. The
 * constructor opens it or leaves a text in problem_, and without a semaphore take() returns false
 * and adopt() does nothing. held_ pairs each successful take or adoption with one release(), which
 * the destructor also calls before closing.
 */
#include "platform/NamedSemaphore.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "HeldSemaphores.h"

namespace platform {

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
    // Without O_EXCL a semaphore made by another process in the meantime is opened as it is, and
    // the 1 is ignored.
    semaphore = sem_open(name.c_str(), O_CREAT, SHARED_MODE, 1);
    // The constructor reads errno for problem_, so the creation's value is carried past umask().
    const int error = errno;
    umask(previous);
    errno = error;
    return semaphore;
}

sem_t* handle(void* semaphore) { return static_cast<sem_t*>(semaphore); }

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
        sem_close(handle(semaphore_));
    }
}

// Taking again while held returns true at once; a second wait would only block on the count this
// object itself took.
bool NamedSemaphore::take(std::chrono::nanoseconds bound) {
    if (semaphore_ == nullptr || held_) {
        return held_;
    }
    held_ = held_semaphores::acquireWithin(handle(semaphore_), bound);
    return held_;
}

void NamedSemaphore::adopt() {
    if (semaphore_ == nullptr || held_) {
        return;
    }
    held_semaphores::adopt(handle(semaphore_));
    held_ = true;
}

void NamedSemaphore::release() {
    if (!held_) {
        return;
    }
    held_semaphores::release(handle(semaphore_));
    held_ = false;
}

void releaseHeldSemaphoresFromSignal() { held_semaphores::releaseAllFromSignal(); }

int removeNamedSemaphore(const std::string& name) { return sem_unlink(name.c_str()) == 0 ? 0 : errno; }

}  // namespace platform
