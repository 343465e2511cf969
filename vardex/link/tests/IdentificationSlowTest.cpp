/*
 * Covers the cases in which a request goes unanswered and the whole answer window of one second
 * has to pass. They show which missing answers drop a manikin from the list and which only leave a
 * gap in its record. The time limits are part of what is tested.
 */
#include <gtest/gtest.h>

#include "BenchIdentification.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Waits of a full answer window.

TEST(IdentificationOnBenchSlow, SilentAndLateManikinsAreLeftOutAfterOneSecond) {
    // The second manikin does answer command 9, but 300 ms after the window has closed.
    SimulatedManikins bench{manikinEntry({{"silent", true}}), manikinEntry({{"answerDelays", {{"9", 1300}}}})};
    Identified found = identify(bench);
    EXPECT_EQ(found.candidates, 2);
    EXPECT_FALSE(found.any);
    // The ports are waited for one after the other, a second each. The upper bound leaves no room
    // for a third window.
    EXPECT_GE(found.took, 2000ms);
    EXPECT_LT(found.took, 2600ms);
    // Without device information nothing more is asked.
    EXPECT_EQ(bench.manikin(0).receivedCommands(), (std::vector<int>{4, 9}));
}

TEST(IdentificationOnBenchSlow, MissingCountsAndAnUnknownDeviceType) {
    SimulatedManikins bench{
        manikinEntry({{"compressions", nullptr}, {"ventilations", nullptr}}),
        manikinEntry({{"model", 20}, {"variant", 40}, {"unanswered", {10}}}),
    };
    Identified found = identify(bench);
    // Unanswered counts become -1 and an unanswered serial number stays empty, but both manikins
    // remain listed because their device information arrived.
    const std::vector<ManikinInfo> expected{
        record(bench.portPath(0), 43, kCurrent, "", "3.1.0.1234", "SN00000001", -1, -1),
        record(bench.portPath(1), 255, kCurrent, " (Error)", "3.1.0.1234", "", 1000, 500),
    };
    EXPECT_EQ(found.manikins, expected);
    EXPECT_GE(found.took, 4000ms);  // two counts, the device type, the serial number
}

TEST(StateChangesOnBenchSlow, WritingASerialNumberWithoutConfirmation) {
    SimulatedManikins bench{manikinEntry({{"confirmSerialStore", false}})};
    std::ostringstream trace;
    VivaxManikins manikins(bench.roots(), trace);
    manikins.discoverPorts();
    const auto start = Clock::now();
    EXPECT_FALSE(manikins.writeSerialNumber(manikins.candidatePorts()[0], "VX12345678"));
    EXPECT_GE(Clock::now() - start, 1000ms);
    // The number was stored although the call returned false: false means unconfirmed here, not
    // unchanged.
    EXPECT_EQ(bench.manikin(0).serialNumber(), "VX12345678");
    EXPECT_EQ(bench.manikin(0).receivedCommands(), (std::vector<int>{4, 0, 18, 4}));
}

}  // namespace
}  // namespace vardex
