/*
 * Checks that timers fire by deadline, that a call from another thread runs on the loop thread and
 * returns only when done, and that a stop issued before run is not lost.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "bench/core/event_loop.hpp"

namespace bench {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, TimersFireInDeadlineOrderAndCancelledOnesNever) {
    EventLoop loop;
    std::vector<int> order;
    // The later timer is created first, so firing in order of creation would give 2, 1. Being the
    // last to fire, it also ends run.
    auto late = loop.after(20ms, [&] {
        order.push_back(2);
        loop.stop();
    });
    auto early = loop.after(5ms, [&] { order.push_back(1); });
    auto cancelled = loop.after(10ms, [&] { order.push_back(99); });
    cancelled.cancel();
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(early.pending());
}

TEST(EventLoop, CallRunsOnTheLoopThreadAndWaits) {
    EventLoop loop;
    std::promise<void> started;
    loop.post([&] { started.set_value(); });
    std::thread runner([&] { loop.run(); });
    // The posted task can only run inside the loop, so after this wait the loop is known to be
    // running.
    started.get_future().wait();
    std::thread::id seen;
    int value = 0;
    loop.call([&] {
        seen = std::this_thread::get_id();
        value = 7;
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(seen, runner.get_id());
    loop.stop();
    runner.join();
}

TEST(EventLoop, StopBeforeRunReturnsAtOnce) {
    EventLoop loop;
    loop.stop();
    loop.run();
    SUCCEED();
}

}  // namespace
}  // namespace bench
