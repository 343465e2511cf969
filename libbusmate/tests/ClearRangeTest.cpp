// Clearing a range of application parameters.
#include <gtest/gtest.h>

#include "BusmateFrame.h"
#include "HandlerHarness.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

namespace {

// Node 4 at 0x400 with values in parameters 0x80 and 0x82.
std::vector<can_frame> nodeWithTwoValues(const can_frame& request) {
    // The request layout used here is command, node, sub-command, parameter, so byte 3 selects the
    // parameter and byte 2 tells a query (0) from a deletion (2).
    const uint8_t parameter = request.data[3];
    const bool present = parameter == 0x80 || parameter == 0x82;
    // A parameter with a value is answered with value bytes after its number, one without a value
    // by the four-byte header alone. Nothing else in the reply tells the two apart.
    if (request.data[2] == 0) {
        return present ? std::vector<can_frame>{replyFrom(0x400, {0x01, 0x04, 0x00, parameter, 0x01, 0x00})}
                       : std::vector<can_frame>{replyFrom(0x400, {0x01, 0x04, 0x00, parameter})};
    }
    return {replyFrom(0x400, {0x01, 0x04, 0x02, parameter})};
}

}  // namespace

TEST(ClearRange, DeletesOnlyParametersThatHoldValues) {
    HandlerHarness harness(nodeWithTwoValues);
    TaskStructure task = harness.task(ClearRange, 4, busmate_frame::make_config_mem(4, 0x80, 0xFE));
    EXPECT_TRUE(handleClearRange(task, harness.context));
    EXPECT_EQ(harness.log.lines(), (Lines{"4 251 Result cleared(128,true,0x80000400)",
                                          "4 251 Result cleared(130,true,0x80000400)", "4 251 Completed null"}));
    // The range includes both ends: 0x80 to 0xFE is 254 - 128 + 1 = 127 queries. Two deletions for
    // 0x80 and 0x82 bring the total to 129 frames, so a deletion sent for an empty parameter would
    // break the last check.
    const Lines written = framesText(harness.node->written());
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [](auto& t) { return t.rfind("7e5:4:01 04 00", 0) == 0; }),
              127);
    EXPECT_EQ(std::count(written.begin(), written.end(), "7e5:4:01 04 02 80"), 1);
    EXPECT_EQ(std::count(written.begin(), written.end(), "7e5:4:01 04 02 82"), 1);
    EXPECT_EQ(written.size(), 129u);
}

TEST(ClearRange, RefusedForBroadcastAndProtectedParameters) {
    // Starting at 31 refuses the whole range although it reaches up to 0xFE; it is not trimmed to
    // the part that could be cleared.
    const struct {
        uint8_t node;
        uint8_t first;
    } cases[] = {{4, 0x10}, {4, 31}, {BROADCAST_NODE, 0x80}};
    for (const auto& c : cases) {
        HandlerHarness harness(nodeWithTwoValues);
        TaskStructure task = harness.task(ClearRange, c.node, busmate_frame::make_config_mem(c.node, c.first, 0xFE));
        EXPECT_FALSE(handleClearRange(task, harness.context));
        EXPECT_EQ(harness.log.lines(), Lines{std::to_string(c.node) + " 1 NoResult null"});
        // The refusal has to come before the first frame, so not even a query may reach the bus.
        EXPECT_EQ(harness.node->writtenCount(), 0u);
    }
}

TEST(ClearRange, WalkEndsAfterParameter255) {
    HandlerHarness harness(nodeWithTwoValues);
    // With 0xFF as the last parameter, an 8-bit counter would wrap to 0 and never pass the end.
    // Exactly two queries prove that the walk stops; neither parameter holds a value, so no
    // deletion follows.
    TaskStructure task = harness.task(ClearRange, 4, busmate_frame::make_config_mem(4, 0xFE, 0xFF));
    EXPECT_TRUE(handleClearRange(task, harness.context));
    EXPECT_EQ(framesText(harness.node->written()), (Lines{"7e5:4:01 04 00 fe", "7e5:4:01 04 00 ff"}));
}
