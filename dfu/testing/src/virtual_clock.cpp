/*
 * Keeps a time point that moves only by the durations given to wait and advance, under a mutex so
 * several threads can share it.
 */
#include "dfu/testing/virtual_clock.h"

namespace dfu::testing {

OperationClock::TimePoint VirtualClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualClock::wait(Duration duration, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    waits_.push_back(duration);
    // Time passes in full even when a stop was already requested.
    now_ += duration;
    return !stop.stop_requested();
}

void VirtualClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
}

std::vector<OperationClock::Duration> VirtualClock::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

OperationClock::Duration VirtualClock::elapsed() const {
    std::lock_guard lock(mutex_);
    return now_ - start_;
}

}  // namespace dfu::testing
