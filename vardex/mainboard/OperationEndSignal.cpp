/*
 * Passes the end of an operation from the thread that notices it to one waiting thread, through a
 * flag guarded by a mutex.
 */
#include "vardex/mainboard/OperationEndSignal.h"

namespace vardex {

void OperationEndSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_one();
}

bool OperationEndSignal::waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return ended_; });
    const bool ended = ended_;
    // Cleared under the lock, so an end notified before the wait is still seen, and several at
    // once count as one.
    ended_ = false;
    return ended;
}

}  // namespace vardex
