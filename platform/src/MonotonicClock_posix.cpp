/*
 * Reads and sleeps on CLOCK_MONOTONIC; because the deadline is absolute, repeating an interrupted
 * sleep does not lengthen it.
 */
#include "platform/MonotonicClock.h"

#include <cerrno>

namespace platform {

timespec monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void sleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

}  // namespace platform
