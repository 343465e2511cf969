// Registry of the named semaphores this process currently holds, so that a termination
// signal can give them back. Lock-free: the signal handler reads it.
#pragma once

#include <semaphore.h>

namespace NV_CAN::held_locks {

// Waits for `semaphore` and records it as held. Termination signals are blocked in the
// calling thread between taking and recording, and are served between wait attempts.
void acquire(sem_t* semaphore);

// Forgets `semaphore` and posts it; call once for each acquire().
void release(sem_t* semaphore);

// Async-signal-safe: posts every held semaphore and forgets it.
void releaseAllFromSignal();

}  // namespace NV_CAN::held_locks
