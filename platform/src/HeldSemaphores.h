// Registry of the named semaphores this process currently holds, so that a termination
// signal can give them back. Lock-free: the signal handler reads it.
#pragma once

#include <semaphore.h>

#include <chrono>

namespace platform::held_semaphores {

// Takes `semaphore` within `bound` and records it as held; false when it stayed taken.
// Termination signals are blocked in the calling thread between taking and recording, and
// are served between wait attempts.
bool acquireWithin(sem_t* semaphore, std::chrono::nanoseconds bound);

// Records `semaphore` as held without taking it: its holder died with it, so its value
// stays 0 and the release gives it back to 1.
void adopt(sem_t* semaphore);

// Forgets `semaphore` and posts it; call once for each acquireWithin() or adopt().
void release(sem_t* semaphore);

// Async-signal-safe: posts every held semaphore and forgets it.
void releaseAllFromSignal();

}  // namespace platform::held_semaphores
