// Monotonic time for the protocol's windows, and sleeping without spinning.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

constexpr int64_t NS_PER_SECOND = 1'000'000'000;

timespec monotonicNow();

// end - start; the nanoseconds are kept in 0..999,999,999 by borrowing a second.
timespec timeDiff(timespec start, timespec end);

int64_t toNanoseconds(const timespec& span);
timespec addNanoseconds(timespec point, int64_t nanoseconds);

// Whole seconds elapsed between start and now.
int64_t elapsedSeconds(const timespec& start, const timespec& now);

// Sleeps until the monotonic clock reaches `deadline` (absolute, resumes after signals).
void sleepUntil(const timespec& deadline);
void sleepMicroseconds(int64_t microseconds);

}  // namespace platform
