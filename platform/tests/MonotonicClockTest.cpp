// Differences of monotonic time points.
#include <gtest/gtest.h>

#include "platform/MonotonicClock.h"

using namespace platform;

TEST(Clock, TimeDiffBorrowsASecondForNegativeNanoseconds) {
    const struct {
        timespec start;
        timespec end;
        timespec diff;
    } cases[] = {
        {{1, 200}, {3, 500}, {2, 300}},
        {{1, 900'000'000}, {3, 100'000'000}, {1, 200'000'000}},
        {{5, 0}, {5, 0}, {0, 0}},
        {{2, 999'999'999}, {3, 0}, {0, 1}},
    };
    // In the second case the nanoseconds differ by -800'000'000, so one of the two seconds is
    // borrowed, leaving 1 second and 200'000'000 nanoseconds.
    for (const auto& c : cases) {
        const timespec diff = timeDiff(c.start, c.end);
        EXPECT_EQ(diff.tv_sec, c.diff.tv_sec);
        EXPECT_EQ(diff.tv_nsec, c.diff.tv_nsec);
    }
    EXPECT_EQ(toNanoseconds(timeDiff({1, 900'000'000}, {3, 100'000'000})), 1'200'000'000);
    // 900'000'000 plus 300'000'000 passes one second, so 1 is carried into the seconds and
    // 200'000'000 remains.
    const timespec later = addNanoseconds({1, 900'000'000}, 300'000'000);
    EXPECT_EQ(later.tv_sec, 2);
    EXPECT_EQ(later.tv_nsec, 200'000'000);
}
