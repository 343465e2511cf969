/*
 * Does the timespec arithmetic for deadlines and elapsed times, keeping tv_nsec within
 * 0..999,999,999 by borrowing from or carrying into the seconds.
 */
#include "platform/MonotonicClock.h"

namespace platform {

timespec timeDiff(timespec start, timespec end) {
    timespec diff{};
    diff.tv_sec = end.tv_sec - start.tv_sec;
    diff.tv_nsec = end.tv_nsec - start.tv_nsec;
    // From 1.9 s to 3.2 s the fields give 2 and -700,000,000, which becomes 1 s and 300,000,000
    // ns.
    if (diff.tv_nsec < 0) {
        diff.tv_sec -= 1;
        diff.tv_nsec += NS_PER_SECOND;
    }
    return diff;
}

int64_t toNanoseconds(const timespec& span) { return static_cast<int64_t>(span.tv_sec) * NS_PER_SECOND + span.tv_nsec; }

timespec addNanoseconds(timespec point, int64_t nanoseconds) {
    const int64_t total = point.tv_nsec + nanoseconds;
    int64_t seconds = total / NS_PER_SECOND;
    int64_t rest = total % NS_PER_SECOND;
    // Division rounds toward zero, so a total of -1 leaves a rest of -1; it becomes 999,999,999
    // with one second less.
    if (rest < 0) {
        rest += NS_PER_SECOND;
        seconds -= 1;
    }
    point.tv_sec += static_cast<time_t>(seconds);
    point.tv_nsec = static_cast<long>(rest);
    return point;
}

int64_t elapsedSeconds(const timespec& start, const timespec& now) {
    return static_cast<int64_t>(timeDiff(start, now).tv_sec);
}

void sleepMicroseconds(int64_t microseconds) {
    if (microseconds > 0) {
        sleepUntil(addNanoseconds(monotonicNow(), microseconds * 1000));
    }
}

}  // namespace platform
