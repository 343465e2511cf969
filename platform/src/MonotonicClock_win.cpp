/*
 * Maps steady_clock to timespec points and back, so a deadline built on monotonicNow() means the
 * same moment to sleepUntil().
 */
#include <chrono>
#include <thread>

#include "platform/MonotonicClock.h"

namespace platform {

timespec monotonicNow() {
    const std::chrono::nanoseconds since = std::chrono::steady_clock::now().time_since_epoch();
    timespec point{};
    point.tv_sec = static_cast<time_t>(since.count() / NS_PER_SECOND);
    point.tv_nsec = static_cast<long>(since.count() % NS_PER_SECOND);
    return point;
}

void sleepUntil(const timespec& deadline) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(toNanoseconds(deadline)))));
}

}  // namespace platform
