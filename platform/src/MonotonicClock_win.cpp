#include <chrono>
#include <thread>

#include "platform/MonotonicClock.h"

namespace platform {
namespace {

timespec fromDuration(std::chrono::nanoseconds since) {
    timespec point{};
    point.tv_sec = static_cast<time_t>(since.count() / NS_PER_SECOND);
    point.tv_nsec = static_cast<long>(since.count() % NS_PER_SECOND);
    return point;
}

}  // namespace

timespec monotonicNow() { return fromDuration(std::chrono::steady_clock::now().time_since_epoch()); }

timespec timeDiff(timespec start, timespec end) {
    timespec diff{};
    diff.tv_sec = end.tv_sec - start.tv_sec;
    diff.tv_nsec = end.tv_nsec - start.tv_nsec;
    if (diff.tv_nsec < 0) {
        diff.tv_sec -= 1;
        diff.tv_nsec += NS_PER_SECOND;
    }
    return diff;
}

int64_t toNanoseconds(const timespec& span) { return static_cast<int64_t>(span.tv_sec) * NS_PER_SECOND + span.tv_nsec; }

timespec addNanoseconds(timespec point, int64_t nanoseconds) {
    return fromDuration(std::chrono::nanoseconds(toNanoseconds(point) + nanoseconds));
}

int64_t elapsedSeconds(const timespec& start, const timespec& now) {
    return static_cast<int64_t>(timeDiff(start, now).tv_sec);
}

void sleepUntil(const timespec& deadline) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(toNanoseconds(deadline)))));
}

void sleepMicroseconds(int64_t microseconds) {
    if (microseconds > 0) sleepUntil(addNanoseconds(monotonicNow(), microseconds * 1000));
}

}  // namespace platform
