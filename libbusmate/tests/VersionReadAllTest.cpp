// Version query and the walk over all configuration parameters.
#include <gtest/gtest.h>

#include "BusmateFrame.h"
#include "HandlerHarness.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

// Runs the version query and the configuration walk against a scripted node and compares the
// callbacks, logged as text lines, with the expected ones. A test gives the harness a table or
// function that turns a written request into replies, builds a task around a request frame and
// calls the handler directly. The read-all tests also check the requests the node received,
// because the walk puts its own parameter numbers in place of the one in the task's frame.
TEST(VersionHandler, CharactersOfEveryReplyMakeTheSendersText) {
    // Two frames carry "1.2.3"; four more without characters fill the node's six frames.
    std::vector<can_frame> replies{replyFrom(0x200, {0x04, 0x02, 0x02, 0x00, '1', '.', '2', 0x00}),
                                   replyFrom(0x200, {0x04, 0x02, 0x02, 0x01, '.', '3', 0x00, 0x00})};
    for (int i = 0; i < 4; ++i) {
        replies.push_back(replyFrom(0x200, {0x04, 0x02, 0x02, 0x02, 0, 0, 0, 0}));
    }
    replies.push_back(replyFrom(0x200, {0x04, 0x02, 0x02, 0x09, 'X', 0, 0, 0}));  // a seventh is not read
    HandlerHarness harness(answering({{"7e5:3:04 02 02", replies}}));
    TaskStructure task = harness.task(GetVersion, 2, busmate_frame::make_basic(GetVersion, 2, uint8_t{2}));
    EXPECT_TRUE(handleVersion(task, harness.context));
    EXPECT_EQ(harness.log.lines(), Lines{"2 4 Completed version(2,0x200=1.2.3)"});
}

namespace {

// A node at extended id 0x500 whose parameters 2, 7 and 200 hold values.
std::vector<can_frame> configNode(const can_frame& request) {
    // Byte 1 of the request, the node number, is not looked at, so the same script serves node 5
    // and the broadcast.
    if (request.data[0] != 0x01 || request.data[2] != 0x00) {
        return {};
    }
    const uint8_t parameter = request.data[3];
    switch (parameter) {
        case 2:
            return {replyFrom(0x500, {0x01, 0x05, 0x00, 2, 0x34, 0x12})};
        case 7:
            return {replyFrom(0x500, {0x01, 0x05, 0x00, 7, 0x05, 0x00})};
        case 200:
            return {replyFrom(0x500, {0x01, 0x05, 0x00, 200, 0x78, 0x56, 0x34, 0x12})};
        default:
            // Four bytes carry no value, so such a parameter is answered yet stays out of the
            // list.
            return {replyFrom(0x500, {0x01, 0x05, 0x00, parameter})};
    }
}

}  // namespace

TEST(ReadAllHandler, WalksParameters2To254AndListsTheValues) {
    HandlerHarness harness(configNode);
    TaskStructure task = harness.task(ReadAllConfigMem, 5, busmate_frame::make_config_mem(5, 0, 1));
    EXPECT_TRUE(handleReadAll(task, harness.context));
    // Values come low byte first: 34 12 is 0x1234 = 4660, and 78 56 34 12 is 0x12345678 =
    // 305419896.
    EXPECT_EQ(harness.log.lines(), Lines{"5 254 Completed list([0x500,2,4660][0x500,7,5][0x500,200,305419896])"});
    const std::vector<can_frame> written = harness.node->written();
    // Parameters 2 to 254 inclusive make 254 - 2 + 1 = 253 requests.
    ASSERT_EQ(written.size(), 253u);
    EXPECT_EQ(frameText(written.front()), "7e5:4:01 05 00 02");
    EXPECT_EQ(frameText(written.back()), "7e5:4:01 05 00 fe");
}

TEST(ReadAllHandler, SilentNodeGivesNoCallbackAtAll) {
    HandlerHarness harness({}, std::chrono::milliseconds(1));
    TaskStructure task = harness.task(ReadAllConfigMem, 5, busmate_frame::make_config_mem(5, 0, 1));
    EXPECT_TRUE(handleReadAll(task, harness.context));
    EXPECT_TRUE(harness.log.lines().empty());
    EXPECT_EQ(harness.node->writtenCount(), 253u);
}

TEST(ReadAllHandler, BroadcastWaitsForAsManyAnswersAsParameter2Had) {
    HandlerHarness harness(
        [](const can_frame& request) {
            std::vector<can_frame> answers{configNode(request)};
            // The second device answers just parameters 2 and 9. Parameter 2 therefore has two
            // answers, while 7 and 200 get one and must still be listed. For 9 the first device's
            // reply has no value, so the list shows 0x600 alone.
            if (request.data[3] == 2 || request.data[3] == 9) {
                answers.push_back(replyFrom(0x600, {0x01, 0x06, 0x00, request.data[3], 0x01, 0x00}));
            }
            return answers;
        },
        std::chrono::milliseconds(1));
    TaskStructure task = harness.task(ReadAllConfigMem, BROADCAST_NODE, busmate_frame::make_config_mem(128, 0, 1));
    EXPECT_TRUE(handleReadAll(task, harness.context));
    EXPECT_EQ(harness.log.lines(), Lines{"128 254 Completed list([0x500,2,4660][0x600,2,1][0x500,7,5]"
                                         "[0x600,9,1][0x500,200,305419896])"});
}
