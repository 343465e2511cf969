/*
 * Checks against the real clock that the expiry action waits for the full bound after the request
 * to end, and that destroying the deadline earlier prevents it without delay.
 */
#include "vardex/app/EndingDeadline.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vardex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool eventually(const std::atomic<bool>& flag, std::chrono::milliseconds within) {
    const Clock::time_point until = Clock::now() + within;
    while (!flag && Clock::now() < until) std::this_thread::sleep_for(5ms);
    // Reads the flag again, so one set during the last sleep still counts.
    return flag;
}

TEST(EndingDeadline, EndsARunThatOverrunsItsBoundAfterTheRequest) {
    std::atomic<bool> asked{false};
    std::atomic<bool> expired{false};
    const EndingDeadline deadline([&] { return asked.load(); }, 300ms, [&] { expired = true; });
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(expired) << "the bound counts from the request, not from the start";
    // Taken before the flag is set, so the measured time cannot come out shorter than the real
    // wait.
    const Clock::time_point askedAt = Clock::now();
    asked = true;
    ASSERT_TRUE(eventually(expired, 5s));
    EXPECT_GE(Clock::now() - askedAt, 300ms);
}

TEST(EndingDeadline, ARunThatEndsInTimeIsLeftAlone) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked to end" : "never asked");
        std::atomic<bool> expired{false};
        const Clock::time_point start = Clock::now();
        {
            // Destroyed after about 150 ms; a destructor that sat out the 30 s bound would break
            // the 2 s limit below.
            const EndingDeadline deadline([&] { return asked; }, 30s, [&] { expired = true; });
            std::this_thread::sleep_for(150ms);
        }
        EXPECT_FALSE(expired);
        EXPECT_LT(Clock::now() - start, 2s) << "the watcher holds up the end of the program";
    }
}

}  // namespace
}  // namespace vardex
