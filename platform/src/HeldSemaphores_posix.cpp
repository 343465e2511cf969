/*
 * Takes POSIX semaphores with a time limit and keeps the held ones in a fixed table of atomic
 * pointers, shared by the normal calls and the signal handler. acquireWithin() loops over
 * tryTake(), which waits for a short slice and records a success before signals can arrive again
 * in that thread. release() clears the slot and then posts, while releaseAllFromSignal() empties
 * the table by atomic exchange and posts what it finds.
 */
#include "HeldSemaphores.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "platform/MonotonicClock.h"

namespace platform::held_semaphores {

namespace {

constexpr int SLOTS = 8;
constexpr int64_t WAIT_SLICE_NS = 50'000'000;

// A null slot is free. A semaphore recorded twice fills two slots, and each release() clears one
// of them.
std::array<std::atomic<sem_t*>, SLOTS> g_held{};
static_assert(std::atomic<sem_t*>::is_always_lock_free);

// Keeps the termination signals away from this thread for one scope.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
    // The mask from before the scope is put back, so a signal the caller had already blocked stays
    // blocked.
    sigset_t previous_{};
};

void record(sem_t* semaphore) {
    for (auto& slot : g_held) {
        sem_t* expected = nullptr;
        if (slot.compare_exchange_strong(expected, semaphore)) {
            return;
        }
    }
}

bool tryTake(sem_t* semaphore, const timespec& deadline) {
    const TerminationSignalsBlocked blocked;
    timespec until = addNanoseconds(monotonicNow(), WAIT_SLICE_NS);
    // With 20 ms left the 50 ms slice would overshoot, so the wait ends at the deadline instead.
    if (toNanoseconds(timeDiff(deadline, until)) > 0) {
        until = deadline;
    }
    if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &until) != 0) {
        return false;
    }
    record(semaphore);
    return true;
}

}  // namespace

bool acquireWithin(sem_t* semaphore, std::chrono::nanoseconds bound) {
    // A negative bound counts as 0, and even then one attempt is made before the deadline is
    // checked.
    const timespec deadline = addNanoseconds(monotonicNow(), std::max<int64_t>(bound.count(), 0));
    // Waiting in slices lets a pending termination signal in between two attempts, when
    // nothing has been taken yet.
    for (;;) {
        if (tryTake(semaphore, deadline)) {
            return true;
        }
        if (toNanoseconds(timeDiff(monotonicNow(), deadline)) <= 0) {
            return false;
        }
    }
}

void adopt(sem_t* semaphore) {
    const TerminationSignalsBlocked blocked;
    record(semaphore);
}

void release(sem_t* semaphore) {
    const TerminationSignalsBlocked blocked;
    for (auto& slot : g_held) {
        sem_t* expected = semaphore;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            break;
        }
    }
    // Posted even when every slot was taken and it could not be recorded.
    sem_post(semaphore);
}

void releaseAllFromSignal() {
    for (auto& slot : g_held) {
        // The exchange hands a pointer to one caller only, so two handlers running at once do not
        // both post it.
        if (sem_t* semaphore = slot.exchange(nullptr)) {
            sem_post(semaphore);
        }
    }
}

}  // namespace platform::held_semaphores
