// The time limits of a tool run: a tool that runs too long is asked to end, and killed
// when it ignores the request. These wait for real time windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProcessToolRunner.h"

namespace nodeflash {
namespace {

using std::chrono::milliseconds;

const std::string kStandIn = NODEFLASH_STAND_IN;
const std::string kName = std::filesystem::path(kStandIn).filename().string();
const std::string kCheckManikin = "; check that the manikin is connected and switched on, then run vardex again";

// Long enough for a loaded machine to start the stand-in and reach its first step.
ToolLimits shortLimits() {
    ToolLimits limits;
    limits.runLimit = milliseconds(1500);
    limits.stopGrace = milliseconds(1000);
    return limits;
}

TEST(NodeflashToolLimits, ToolsThatRunTooLongAreStopped) {
    struct Case {
        ToolArguments arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"err:waiting for the bus\n", "sleep"},
         kName + " err:waiting for the bus\n sleep did not finish within 1.5 seconds and was stopped" + kCheckManikin +
             "\n  it reported: waiting for the bus"},
        {{"ignore-term", "sleep"},
         kName + " ignore-term sleep did not finish within 1.5 seconds and was stopped (killed: it ignored the " +
             "request to end)" + kCheckManikin},
    };
    for (const Case& test : cases) {
        ProcessToolRunner runner(kStandIn, shortLimits());
        auto output = runner.run(test.arguments);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message, test.message);
    }
}

TEST(NodeflashToolLimits, AStreamThatRunsTooLongIsStoppedWithItsLinesDelivered) {
    ProcessToolRunner runner(kStandIn, shortLimits());
    std::vector<std::string> lines;
    auto end = runner.stream({"out:{ \"update\" : 10 }\n", "sleep"},
                             [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(end);
    EXPECT_EQ(lines, std::vector<std::string>{"{ \"update\" : 10 }"});
    EXPECT_EQ(end->problem, kName + " out:{ \"update\" : 10 }\n sleep did not finish within 1.5 seconds and was " +
                                "stopped" + kCheckManikin);
}

}  // namespace
}  // namespace nodeflash
