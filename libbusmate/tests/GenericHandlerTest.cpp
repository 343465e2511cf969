// Single requests against a scripted node: the callbacks and the frames on the bus.
#include <gtest/gtest.h>

#include "BusmateFrame.h"
#include "HandlerHarness.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

namespace {

// One request and what must come of it: script maps the text of a request frame to the node's
// replies, calls holds the expected callbacks as node, task id, status and record, and written
// holds the expected frames on the bus in order. A request whose text is not in script meets
// silence.
struct Case {
    const char* name;
    TaskID id;
    uint8_t node;
    can_frame* request;
    std::map<std::string, std::vector<can_frame>> script;
    Lines calls;
    Lines written;
};

void run(const Case& c) {
    HandlerHarness harness(answering(c.script));
    TaskStructure task = harness.task(c.id, c.node, c.request);
    // True means that the handler ran to its end, not that a node answered: the cases without a
    // reply expect it too.
    EXPECT_TRUE(handleGeneric(task, harness.context)) << c.name;
    EXPECT_EQ(harness.log.lines(), c.calls) << c.name;
    EXPECT_EQ(framesText(harness.node->written()), c.written) << c.name;
}

}  // namespace

TEST(GenericHandler, ConfigurationMemoryReplies) {
    using busmate_frame::make_config_mem;
    // Bytes from index 4 on are the value, low byte first: 3D 09 is 0x093D, 2365, and 44 33 22 11
    // is 0x11223344, 287454020. A reply that stops after 0A gives NoResult, and silence gives no
    // result callback at all.
    const Case cases[] = {
        {"value of 2 bytes",
         ConfigMem,
         2,
         make_config_mem(2, 0, 10),
         {{"7e5:4:01 02 00 0a", {replyFrom(0x1234, {0x01, 0x02, 0x00, 0x0A, 0x3D, 0x09})}}},
         {"2 1 Result config(10,0x1234,2365)", "2 1 Completed null"},
         {"7e5:4:01 02 00 0a"}},
        {"value of 4 bytes",
         ConfigMem,
         2,
         make_config_mem(2, 0, 10),
         {{"7e5:4:01 02 00 0a", {replyFrom(0x1234, {0x01, 0x02, 0x00, 0x0A, 0x44, 0x33, 0x22, 0x11})}}},
         {"2 1 Result config(10,0x1234,287454020)", "2 1 Completed null"},
         {"7e5:4:01 02 00 0a"}},
        {"answer without value",
         ConfigMem,
         2,
         make_config_mem(2, 0, 10),
         {{"7e5:4:01 02 00 0a", {replyFrom(0x1234, {0x01, 0x02, 0x00, 0x0A})}}},
         {"2 1 NoResult novalue(10,0x1234)", "2 1 Completed null"},
         {"7e5:4:01 02 00 0a"}},
        {"no answer", ConfigMem, 2, make_config_mem(2, 0, 10), {}, {"2 1 Completed null"}, {"7e5:4:01 02 00 0a"}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(GenericHandler, IdentityAndControlReplies) {
    using busmate_frame::make_basic;
    // A unique id counts only with its six id bytes, so a reply of five bytes gives NoResult. For
    // the invalidate request byte 2 is the outcome, 0 for refused; the result goes under the node
    // number in the reply (9), while Completed keeps the requested one (4). EnterBootloaderNoWait
    // sends the same frame as EnterBootloader, but no discovery follows. An LED reply repeats the
    // extended id (34 12 00 00) where others carry the node number, so the callback names the
    // broadcast node, 128.
    const Case cases[] = {
        {"unique id",
         GetUniqueId,
         3,
         make_basic(GetUniqueId, 3),
         {{"7e5:2:02 03", {replyFrom(0x300, {0x02, 0x03, 1, 2, 3, 4, 5, 6})}}},
         {"3 2 Result uid(0x300,0x60504030201)", "3 2 Completed null"},
         {"7e5:2:02 03"}},
        {"unique id of wrong length",
         GetUniqueId,
         3,
         make_basic(GetUniqueId, 3),
         {{"7e5:2:02 03", {replyFrom(0x300, {0x02, 0x03, 1, 2, 3})}}},
         {"3 2 NoResult ext(0x300)", "3 2 Completed null"},
         {"7e5:2:02 03"}},
        {"invalidate refused, reported for the answering node",
         InvalidateAppAndLib,
         4,
         make_basic(InvalidateAppAndLib, 4),
         {{"7e5:2:14 04", {replyFrom(0x400, {0x14, 0x09, 0x00})}}},
         {"9 20 NoResult ext(0x400)", "4 20 Completed null"},
         {"7e5:2:14 04"}},
        {"invalidate waits past other replies for its answer",
         InvalidateAppAndLib,
         4,
         make_basic(InvalidateAppAndLib, 4),
         {{"7e5:2:14 04", {replyFrom(0x400, {0x55, 0x04}), replyFrom(0x400, {0x14, 0x04, 0x01})}}},
         {"4 20 Result flag(0x400,true)", "4 20 Completed null"},
         {"7e5:2:14 04"}},
        {"boot loader without waiting: reported as 32, no rejoin",
         EnterBootloaderNoWait,
         5,
         make_basic(EnterBootloader, 5),
         {{"7e5:2:20 05", {replyFrom(0x500, {0x20, 0x05, 0x01})}}},
         {"5 32 Result flag(0x500,true)", "5 32 Completed null"},
         {"7e5:2:20 05"}},
        {"light answered",
         LightLED,
         BROADCAST_NODE,
         busmate_frame::make_extended(LightLED, 0x1234),
         {{"7e5:5:30 34 12 00 00", {replyFrom(0x1234, {0x30, 0x34, 0x12, 0, 0})}}},
         {"128 48 Result flag(0x1234,true)", "128 48 Completed null"},
         {"7e5:5:30 34 12 00 00"}},
        {"light unanswered",
         LightLED,
         BROADCAST_NODE,
         busmate_frame::make_extended(LightLED, 0x1234),
         {},
         {"128 48 Completed null"},
         {"7e5:5:30 34 12 00 00"}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(GenericHandler, RestartedNodesAreSeenAgain) {
    using busmate_frame::make_basic;
    // After the reply the handler sends a discovery, first byte 00, to find the node again.
    // Clearing the node id needs it addressed to the broadcast node 80, because the node no longer
    // answers as 3: it comes back as 7F and is matched by 0x300, yet the callbacks keep node 3.
    const Case cases[] = {
        {"enter boot loader",
         EnterBootloader,
         5,
         make_basic(EnterBootloader, 5),
         {{"7e5:2:20 05", {replyFrom(0x500, {0x20, 0x05, 0x01})}},
          {"7e5:2:00 05", {replyFrom(0x500, {0x00, 0x05, 1, 2, 3, 4, 5, 6})}}},
         {"5 32 Result flag(0x500,true)", "5 32 Completed flag(0x500,false)"},
         {"7e5:2:20 05", "7e5:2:00 05"}},
        {"new node id",
         SetNodeId,
         7,
         make_basic(SetNodeId, 7, uint32_t{0x700}),
         {{"7e5:6:05 07 00 07 00 00", {replyFrom(0x700, {0x05, 0x07})}},
          {"7e5:2:00 07", {replyFrom(0x700, {0x00, 0x07, 1, 2, 3, 4, 5, 6})}}},
         {"7 5 Result ext(0x700)", "7 5 Completed null"},
         {"7e5:6:05 07 00 07 00 00", "7e5:2:00 07"}},
        {"clear node id: delete, enter application, found by its extended id",
         ClearNodeId,
         3,
         busmate_frame::make_config_mem(3, 2, 7),
         {{"7e5:4:01 03 02 07", {replyFrom(0x300, {0x01, 0x03, 0x02, 0x07})}},
          {"7e5:2:21 03", {replyFrom(0x300, {0x21, 0x03, 0x01})}},
          {"7e5:2:00 80", {replyFrom(0x300, {0x00, 0x7F, 1, 2, 3, 4, 5, 6})}}},
         {"3 253 Result flag(0x300,true)", "3 253 Completed flag(0x300,false)"},
         {"7e5:4:01 03 02 07", "7e5:2:21 03", "7e5:2:00 80"}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(GenericHandler, UnknownReplyKindIsReportedOnStandardError) {
    HandlerHarness harness(answering({{"7e5:2:02 03", {replyFrom(0x300, {0xAB, 0x03})}}}));
    TaskStructure task = harness.task(GetUniqueId, 3, busmate_frame::make_basic(GetUniqueId, 3));
    testing::internal::CaptureStderr();
    handleGeneric(task, harness.context);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unhandled response, taskid: 0xab\n");
    // An unknown first byte makes no result callback, and the request still completes.
    EXPECT_EQ(harness.log.lines(), Lines{"3 2 Completed null"});
}

TEST(GenericHandler, AbortEndsWithoutCallbacks) {
    HandlerHarness harness(answering({{"7e5:2:02 03", {replyFrom(0x300, {0x02, 0x03, 1, 2, 3, 4, 5, 6})}}}));
    // The flag is set before the handler starts, and still the request goes out and one reply is
    // read; the flag stops the handler only after that. The return value false and the absent
    // Completed tell an aborted request from an unanswered one.
    harness.abort = true;
    TaskStructure task = harness.task(GetUniqueId, 3, busmate_frame::make_basic(GetUniqueId, 3));
    EXPECT_FALSE(handleGeneric(task, harness.context));
    EXPECT_EQ(harness.log.lines(), Lines{"3 2 Result uid(0x300,0x60504030201)"})
        << "the reply already read is reported; nothing after the abort check";
}

// A reply of another kind than the request is reported under its own kind, so that the
// record behind the callback is always the one its task id promises.
TEST(GenericHandler, ForeignRepliesCarryTheirOwnKind) {
    using busmate_frame::make_basic;
    // The first reply byte picks the task id and the record of the callback: 01 gives a config
    // record under 1 although the request was GetUniqueId (2). Completed keeps the id of the
    // request. In the invalidate case the foreign reply does not end the wait, so the answer 14 is
    // reported after it.
    const Case cases[] = {
        {"configuration value while asking for the unique id",
         GetUniqueId,
         3,
         make_basic(GetUniqueId, 3),
         {{"7e5:2:02 03", {replyFrom(0x300, {0x01, 0x03, 0x00, 0x0A, 0x3D, 0x09})}}},
         {"3 1 Result config(10,0x300,2365)", "3 2 Completed null"},
         {"7e5:2:02 03"}},
        {"unique id while asking to invalidate",
         InvalidateAppAndLib,
         4,
         make_basic(InvalidateAppAndLib, 4),
         {{"7e5:2:14 04", {replyFrom(0x400, {0x02, 0x04, 1, 2, 3, 4, 5, 6}), replyFrom(0x400, {0x14, 0x04, 0x01})}}},
         {"4 2 Result uid(0x400,0x60504030201)", "4 20 Result flag(0x400,true)", "4 20 Completed null"},
         {"7e5:2:14 04"}},
        {"LED answer while reading configuration",
         ConfigMem,
         2,
         busmate_frame::make_config_mem(2, 0, 10),
         {{"7e5:4:01 02 00 0a", {replyFrom(0x1234, {0x30, 0x02, 0x01})}}},
         {"2 48 Result flag(0x1234,true)", "2 1 Completed null"},
         {"7e5:4:01 02 00 0a"}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}
