/*
 * Checks that a node with a slow rejoin acknowledges the restart, is deaf while away, and
 * announces itself afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "node_bench.hpp"

namespace bench::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(NodeBench, SlowRejoinKeepsTheNodeAwayForItsTime) {
    start(R"([{ "nodeId": 4, "extendedId": 77, "mode": "boot", "faults": { "slowRejoin": 400 } }])");
    const auto sent = Clock::now();
    host().send(CanHost::request({0x21, 0x04}));
    // The 100 ms of quiet end long before the 400 ms are over, so only the acknowledgement is
    // seen.
    EXPECT_EQ(host().framesUntilQuiet(100ms), std::vector<CanFrame>{CanHost::reply(77, {0x21, 0x04, 0x01})});
    // Away: a discovery is not heard.
    EXPECT_EQ(host().ask(CanHost::request({0x06, 0x04}), 100ms), std::vector<CanFrame>{});
    // Waiting longer than the whole rejoin time keeps this from giving up before the announcement.
    auto back = host().framesUntilQuiet(600ms);
    const auto elapsed = Clock::now() - sent;
    EXPECT_EQ(back, std::vector<CanFrame>{CanHost::reply(77, {0x06, 0x04, 0, 0, 0, 0, 0, 0})});
    EXPECT_GE(elapsed, 400ms);
}

}  // namespace
}  // namespace bench::testing
