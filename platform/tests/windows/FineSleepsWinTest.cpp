// The frame pacing's timer on Windows, seen through its system calls: which timer is made,
// which resolution is asked for, and that both are given back when the task ends. wine takes
// its timers from Linux, so only the calls can be checked here, not a PC's timer tick.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "WinTimerCalls.h"
#include "platform/MonotonicClock.h"
#include "platform/ThreadTuning.h"

namespace {

using namespace std::chrono_literals;

// What the calls were asked, in order.
std::vector<std::string> g_calls;
bool g_highResolutionTimerExists = true;
HANDLE const kTimer = reinterpret_cast<HANDLE>(0x7100);
LONGLONG g_lastDue = 0;

const platform::win::TimerCalls kRecorded{
    [](DWORD flags, DWORD access) -> HANDLE {
        g_calls.push_back("create flags=" + std::to_string(flags) +
                          ((access & SYNCHRONIZE) && (access & TIMER_MODIFY_STATE) ? " wait+set" : " other access"));
        return g_highResolutionTimerExists ? kTimer : nullptr;
    },
    [](HANDLE timer, LONGLONG due) -> BOOL {
        g_lastDue = due;
        g_calls.push_back(std::string("set") + (timer == kTimer ? "" : " other"));
        return TRUE;
    },
    [](HANDLE timer, DWORD) -> DWORD {
        g_calls.push_back(std::string("wait") + (timer == kTimer ? "" : " other"));
        ::Sleep(3);  // the deadline is passed when the timer fires
        return WAIT_OBJECT_0;
    },
    [](HANDLE timer) -> BOOL {
        g_calls.push_back(std::string("close") + (timer == kTimer ? "" : " other"));
        return TRUE;
    },
    [](UINT period) -> UINT {
        g_calls.push_back("begin period " + std::to_string(period));
        return TIMERR_NOERROR;
    },
    [](UINT period) -> UINT {
        g_calls.push_back("end period " + std::to_string(period));
        return TIMERR_NOERROR;
    },
};

class FineSleepsWin : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_highResolutionTimerExists = true;
        platform::win::useTimerCalls(&kRecorded);
    }
    void TearDown() override { platform::win::useTimerCalls(nullptr); }
};

void sleepTwoMilliseconds() { platform::sleepUntil(platform::addNanoseconds(platform::monotonicNow(), 2'000'000)); }

}  // namespace

TEST_F(FineSleepsWin, ATaskSleepsOnAHighResolutionTimerThatGoesWithIt) {
    {
        const platform::FineSleeps task;
        sleepTwoMilliseconds();
        EXPECT_LT(g_lastDue, 0) << "a relative due time, which no clock change moves";
        EXPECT_GE(g_lastDue, -20'000) << "at most the 2 ms asked for, in 100 ns units";
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "create flags=" + std::to_string(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) + " wait+set", "set",
                           "wait", "close"}));
}

TEST_F(FineSleepsWin, WithoutThatTimerTheSystemsResolutionIsRaisedForTheTaskOnly) {
    g_highResolutionTimerExists = false;
    {
        const platform::FineSleeps task;
        sleepTwoMilliseconds();
        EXPECT_EQ(g_calls.back(), "begin period 1");
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "create flags=" + std::to_string(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) + " wait+set",
                           "begin period 1", "end period 1"}));
}

TEST_F(FineSleepsWin, OutsideATaskNothingIsAskedOfTheSystem) {
    sleepTwoMilliseconds();
    {
        const platform::FineSleeps task;
        const platform::FineSleeps nested;  // one timer per thread, given back by the outer one
    }
    sleepTwoMilliseconds();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{
                  "create flags=" + std::to_string(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) + " wait+set", "close"}));
}

// With the system's own calls: the timer that wine makes keeps a 1 ms slot within a
// fraction of it (a PC's floor is the same timer's).
TEST(FineSleepsWinSystem, OneMillisecondSlotsKeepTheirPace) {
    const platform::FineSleeps task;
    const auto started = std::chrono::steady_clock::now();
    timespec next = platform::monotonicNow();
    for (int slot = 0; slot < 100; ++slot) {
        next = platform::addNanoseconds(next, 1'000'000);
        platform::sleepUntil(next);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 400ms) << "the slots are paced by a coarse timer";
}
