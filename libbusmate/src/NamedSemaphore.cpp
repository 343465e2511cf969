#include "NamedSemaphore.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HeldLocks.h"

namespace NV_CAN {

NamedSemaphore::NamedSemaphore(std::string name) : name_(std::move(name))
{
    sem_t* semaphore = sem_open(name_.c_str(), O_CREAT, 0600, 1);
    if (semaphore == SEM_FAILED) {
        std::fprintf(stderr, "busmate: cannot open the lock %s (%s); going on without it\n",
                     name_.c_str(), std::strerror(errno));
        return;
    }
    semaphore_ = semaphore;
}

NamedSemaphore::~NamedSemaphore()
{
    release();
    if (semaphore_ != nullptr) {
        sem_close(semaphore_);
    }
}

void NamedSemaphore::acquire()
{
    if (semaphore_ == nullptr || held_) {
        return;
    }
    held_locks::acquire(semaphore_);
    held_ = true;
}

void NamedSemaphore::release()
{
    if (!held_) {
        return;
    }
    held_locks::release(semaphore_);
    held_ = false;
}

}  // namespace NV_CAN
